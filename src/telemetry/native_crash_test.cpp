/*
 * Checks that text crash records turn into complete reports and that the ELF helpers work on the
 * live test process. A builder joins a case's signal lines with fixed frames and a maps text; one
 * test compares the reports of good variants field by field, another feeds damaged ones that must
 * yield none. The last test reads the process's own maps, so it needs Linux and a test binary
 * linked with a build id.
 */
#include "telemetry/native_crash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qx::telemetry {
namespace {

// A record as the handler writes it: the handler's own two frames, then the faulting one.
std::string record(std::string_view signal_lines, std::string_view maps) {
  // The pc equals the third frame, which is what lets the report drop the two before it.
  return "QXCRASH 1\nrelease quorvane-desktop@0.23.0\n" + std::string(signal_lines) +
         "pc 0x401130\npid 77\ntid 78\ntime 1765790000\n"
         "frame 0x7f0000001000\nframe 0x7f0000002000\nframe 0x401130\nframe 0x401200\nframe "
         "0x7f0000003000\n"
         "maps\n" +
         std::string(maps);
}

// The two adjoining mappings of one file make one image of 0x402000 - 0x400000 = 0x2000 bytes. The
// path with a space stays whole but loses its "(deleted)" suffix, and the stack and unnamed
// mappings are no modules.
const std::string kMaps =
    "00400000-00401000 r--p 00000000 08:01 11 /opt/quorvane/quorvane-desktop\n"
    "00401000-00402000 r-xp 00001000 08:01 11 /opt/quorvane/quorvane-desktop\n"
    "7f0000000000-7f0000010000 r-xp 00000000 08:01 12 /opt/quorvane/lib one.so (deleted)\n"
    "7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0 [stack]\n"
    "7ffd00000000-7ffd00001000 rw-p 00000000 00:00 0\n";

TEST(NativeCrash, RecordBecomesAReportWithStackAndModules) {
  struct Case {
    std::string lines;
    std::string type, value;
  };
  // In these cases the address shows only with a positive code, as set for a real fault. SI_USER
  // (0) and SI_TKILL (-6) mean the signal was sent, so no "at 0x0" is expected.
  const std::vector<Case> cases = {
      {"signal 11\ncode 1\naddress 0x0\n", "SIGSEGV", "Segmentation fault (SEGV_MAPERR) at 0x0"},
      {"signal 7\ncode 2\naddress 0xdead\n", "SIGBUS", "Bus error (BUS_ADRERR) at 0xdead"},
      {"signal 6\ncode -6\naddress 0x0\n", "SIGABRT", "Aborted (SI_TKILL)"},
      {"signal 11\ncode 0\naddress 0x0\n", "SIGSEGV",
       "Segmentation fault (SI_USER)"},  // sent by kill
      {"signal 8\ncode 1\naddress 0x401130\n", "SIGFPE", "Floating point exception (FPE_INTDIV)"},
  };
  for (const auto& c : cases) {
    auto e = crash_event_from_record(record(c.lines, kMaps));
    ASSERT_TRUE(e) << c.lines;
    EXPECT_EQ((*e)["level"], "fatal");
    EXPECT_EQ((*e)["release"], "quorvane-desktop@0.23.0");  // the crashed run's, not this one's
    EXPECT_EQ((*e)["timestamp"], 1765790000.0);
    const Json& ex = (*e)["exception"]["values"][0];
    EXPECT_EQ(ex["type"], c.type);
    EXPECT_EQ(ex["value"], c.value);
    EXPECT_EQ(ex["mechanism"]["type"], "signalhandler");
    EXPECT_EQ(ex["mechanism"]["handled"], false);
    EXPECT_EQ(ex["thread_id"], 78);
    // Outermost first, starting at the faulting instruction: the handler's frames are gone.
    EXPECT_EQ(
        ex["stacktrace"]["frames"],
        Json::parse(R"([{"instruction_addr":"0x7f0000003000"},{"instruction_addr":"0x401200"},)"
                    R"({"instruction_addr":"0x401130"}])"));
    const Json& images = (*e)["debug_meta"]["images"];
    ASSERT_EQ(images.size(), 2u) << images.dump();
    EXPECT_EQ(images[0]["code_file"], "/opt/quorvane/quorvane-desktop");
    EXPECT_EQ(images[0]["image_addr"], "0x400000");
    EXPECT_EQ(images[0]["image_size"], 0x2000);
    EXPECT_EQ(images[1]["code_file"], "/opt/quorvane/lib one.so");
  }
}

TEST(NativeCrash, CutOffOrGarbledRecordsAreNoReport) {
  const std::string good = record("signal 11\ncode 1\naddress 0x0\n", kMaps);
  // substr(10) cuts exactly "QXCRASH 1" and its newline, so only the version differs.
  const std::vector<std::string> bad = {
      "",
      "QXCRASH 2\n" + good.substr(10),         // another format
      good.substr(0, good.find("maps\n")),     // cut off before the modules
      record("code 1\naddress 0x0\n", kMaps),  // no signal
      record("signal eleven\ncode 1\naddress 0x0\n", kMaps),
      record("signal 11\ncode 1\naddress 0xZZ\n", kMaps),
      "QXCRASH 1\nsignal 11\nmaps\n",  // no release
  };
  for (const auto& text : bad) EXPECT_FALSE(crash_event_from_record(text)) << text;
}

TEST(NativeCrash, BuildIdsOfTheRunningProgram) {
  // Only the first 16 of the 20 bytes count, so the trailing 01234567 vanishes; 00112233 is
  // swapped to 33221100. A short id is padded with zero bytes first: 0011 becomes 00 11 00 00,
  // then 00001100.
  EXPECT_EQ(debug_id_from_build_id("00112233445566778899aabbccddeeff01234567"),
            "33221100-5544-7766-8899-aabbccddeeff");
  EXPECT_EQ(debug_id_from_build_id("0011"), "00001100-0000-0000-0000-000000000000");

  std::ifstream in("/proc/self/maps");
  std::stringstream ss;
  ss << in.rdbuf();
  const Json images = module_images(ss.str());
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  bool found = false;
  for (const auto& image : images) {
    if (image["code_file"] != self) continue;
    found = true;
    ASSERT_TRUE(image.contains("code_id")) << image.dump();
    EXPECT_EQ(image["code_id"].get<std::string>().size(), 40u);  // the linker's SHA-1 build id
    EXPECT_EQ(image["debug_id"], debug_id_from_build_id(image["code_id"].get<std::string>()));
  }
  EXPECT_TRUE(found) << images.dump(1);
  EXPECT_FALSE(elf_build_id("/proc/self/maps"));  // not an ELF file
  EXPECT_FALSE(current_stacktrace()["frames"].empty());
}

}  // namespace
}  // namespace qx::telemetry
