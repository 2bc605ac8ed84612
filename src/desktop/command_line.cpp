/*
 * Turns argc and argv into a CommandLine, or into an error text that ends with the usage hint. The
 * raw arguments are saved first, then GLib parses a separate pointer array and writes its findings
 * into local variables. Those are checked in a fixed order: parse failure, help, version, then the
 * port value.
 */
#include "desktop/command_line.hpp"

#include <glib.h>

#include <charconv>
#include <memory>

#include "common/version.hpp"

namespace qx::desktop {
namespace {

struct OptionContextDeleter {
  void operator()(GOptionContext* c) const { g_option_context_free(c); }
};

std::string usage_hint() {
  return std::string("Try '") + std::string(kAppName) + " --help' for more information.";
}

}  // namespace

std::string version_text() { return std::string(kAppName) + " " + std::string(kAppVersion); }

Result<CommandLine, std::string> parse_command_line(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) cl.args.emplace_back(argv[i]);

  gboolean headless = FALSE, help = FALSE, version = FALSE;
  gchar* port_text = nullptr;
  GOptionEntry entries[] = {
      {"headless", 0, 0, G_OPTION_ARG_NONE, &headless,
       "Run without a window: serve the UI on 127.0.0.1 and print its address", nullptr},
      {"port", 0, 0, G_OPTION_ARG_STRING, &port_text,
       "Port of the loopback host (0 picks a free one)", "N"},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {"help", 'h', 0, G_OPTION_ARG_NONE, &help, "Show this help and exit", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  std::unique_ptr<GOptionContext, OptionContextDeleter> context(g_option_context_new(nullptr));
  g_option_context_set_summary(
      context.get(), "Quorvane desktop: links the books kept in Tally to the Quorvane cloud.");
  // --help is ours, so that parsing never ends the process itself.
  g_option_context_set_help_enabled(context.get(), FALSE);
  g_option_context_add_main_entries(context.get(), entries, nullptr);

  // GLib takes the options out of the vector it is given; hand it a copy.
  std::vector<gchar*> copy;
  copy.push_back(argc > 0 ? argv[0] : const_cast<char*>("quorvane-desktop"));
  for (int i = 1; i < argc; ++i) copy.push_back(argv[i]);
  copy.push_back(nullptr);
  // The count leaves out the closing null: for "prog --port 80" the vector holds four entries and
  // n is 3.
  int n = static_cast<int>(copy.size()) - 1;
  gchar** v = copy.data();
  GError* error = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &n, &v, &error);
  // GLib allocates the string during the parse, so ownership is taken only now, and before the
  // first return, so that every path frees it.
  std::unique_ptr<gchar, decltype(&g_free)> port_owner(port_text, &g_free);
  if (!parsed) {
    std::string text = error != nullptr ? error->message : "cannot read the command line";
    g_clear_error(&error);
    return fail(text + "\n" + usage_hint());
  }
  // Help wins over version, and both return before the port is checked, so "--help --port abc"
  // still shows the help.
  if (help) {
    gchar* h = g_option_context_get_help(context.get(), TRUE, nullptr);
    cl.help = h;
    g_free(h);
    cl.action = CommandLine::Action::Help;
    return cl;
  }
  if (version) {
    cl.action = CommandLine::Action::Version;
    return cl;
  }
  cl.headless = headless;
  if (port_text != nullptr) {
    const std::string_view value(port_text);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole text must be digits: "80x" stops early at the x, "-1" and " 80" do not parse, and
    // 65536 fits in unsigned but fails the range test, which keeps the cast below from wrapping it
    // to 0.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || port > 65535) {
      return fail("--port needs a number from 0 to 65535, got '" + std::string(value) + "'\n" +
                  usage_hint());
    }
    cl.port = static_cast<std::uint16_t>(port);
  }
  return cl;
}

}  // namespace qx::desktop
