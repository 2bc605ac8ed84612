// Native crash reports: a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS) cannot be sent from the dying process, so an async-signal-safe handler writes a
// small text record into the crash folder (the signal, the faulting address, the frames of the
// crashing thread and a copy of /proc/self/maps), and the next start turns each record into a
// report with its stack trace and loaded modules and hands it to the crash-report client.
//
//   init_crash_reports(version);
//   enable_fatal_signal_reports(crash_dir);   // needs a client; off when reporting is off
//   ...                                        // once this start is the only one running:
//   send_pending_crash_reports(crash_dir);
//
// The record (one key and value a line; frames innermost first; the maps copy runs to the end):
//   QXCRASH 1
//   release quorvane-desktop@0.23.1
//   signal 11
//   code 1
//   address 0x0
//   pc 0x55d0c0ffee00
//   pid 4242
//   tid 4243
//   time 1765790000
//   frame 0x55d0c0ffee00
//   maps
//   55d0c0000000-55d0c0100000 r-xp 00000000 08:01 1234 /usr/bin/quorvane-desktop
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace qx::telemetry {

// enable_fatal_signal_reports: installs the handler writing into `dir` (created 0700). Does
// nothing while no crash-report client is installed. The handler then lets the signal end the
// process as it would have (the exit status still names the signal).
void enable_fatal_signal_reports(const std::filesystem::path& dir);

// send_pending_crash_reports: sends every record an earlier run left in `dir` and removes it;
// an unreadable record is removed with a warning. The count handed to the client.
std::size_t send_pending_crash_reports(const std::filesystem::path& dir);

// note_panic_reported: the abort that follows a reported panic is not reported twice.
void note_panic_reported();

// crash_event_from_record: the report of one record (level, release, time, the exception with
// its mechanism and stack trace, and the loaded modules), or none when the text is no record.
std::optional<Json> crash_event_from_record(std::string_view text);

// module_images: the loaded ELF files of a /proc/<pid>/maps text as report images (path,
// load address, size and, where the file can still be read, its build id).
Json module_images(std::string_view maps_text);

// stack_frames: frame addresses (innermost first) as report frames (outermost first).
Json stack_frames(const void* const* frames, std::size_t count);

// current_stacktrace: the calling thread's frames as a report stack trace; loaded_module_images:
// the module list of this process. For reports made outside a signal handler (panics).
Json current_stacktrace();
Json loaded_module_images();

// debug_id_from_build_id: the report's debug id of an ELF build id (hex): its first 16 bytes as
// a GUID whose first three fields are little-endian.
std::string debug_id_from_build_id(std::string_view build_id_hex);

// elf_build_id: the GNU build id of an ELF file as lower-case hex, or none.
std::optional<std::string> elf_build_id(const std::filesystem::path& file);

}  // namespace qx::telemetry
