// The dubbing path rules: the Windows grammar as a pure function, its Linux twin, and the
// platform's operations as callers use them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dubbing_worker.h"
#include "dubbing_worker/path_rules.h"
#include "testsupport/app_folder.h"

namespace quillora::testing {
namespace {

using namespace std::string_literals;
using dubbing_paths::PathGrammar;
using dubbing_paths::PathRules;
using Folders = std::vector<std::filesystem::path>;

// Checks the dubbing path rules in two ways: tables of cases run through PathRules under a chosen
// grammar, and direct calls of the functions that callers use. In the tables, a PathCase names an
// operation, its input and the Result it expects; in_grammar sets the grammar on a whole table,
// run picks the PathRules method, and shown turns the actual and the expected Result into text for
// one comparison. The grammar is a value given to PathRules, so the Windows table runs on Linux
// too. The project folder tests at the end use a temporary app folder or an empty AppFolders.
enum class Op { Check, Within, Wav, Canonical, DriveRoot };

// Rows fill these fields by position, so a new field belongs at the end with a default value;
// anywhere else it would shift the values in the rows of both tables.
struct PathCase {
  const char* name;
  Op op;
  // A std::string and not a character pointer, because the "nul" rows carry a zero byte inside the
  // text. Their literals end in s for the same reason: "/a\0.wav"s holds 7 bytes, while the plain
  // literal would be cut to "/a" on conversion.
  std::string text;
  // The folders the path may lie in, passed on for Within and Wav only. An empty list there means
  // that no path is accepted, not that there is no limit.
  Folders folders;
  // Plain text in a row becomes a success and fail(...) becomes an error, so both kinds of outcome
  // fit the same column.
  Result<std::string> expected;  // the normal form, or the sentence
  // Last and with a default so that rows can leave it out. Both tables pass through in_grammar,
  // which overwrites it, so the default counts only for a case built outside them.
  PathGrammar grammar = PathGrammar::Linux;
};

// Takes the rows by value, so the braced list at the call becomes a vector that can be changed and
// handed back. A grammar written in a single row would be overwritten here.
std::vector<PathCase> in_grammar(PathGrammar grammar, std::vector<PathCase> cases) {
  for (PathCase& c : cases) c.grammar = grammar;
  return cases;
}

// GoogleTest finds this function through the namespace of PathCase, so the two must stay in the
// same one. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Only Within and Wav hand the folders on, so a list given in a row with another operation has no
// effect on its outcome.
Result<std::string> run(const PathRules& rules, const PathCase& c) {
  // No default branch, so a compiler that warns about unhandled enum values can point here when Op
  // gains a member.
  switch (c.op) {
    case Op::Check: return rules.check_dubbing_path(c.text);
    case Op::Within: return rules.check_path_within(c.text, c.folders);
    case Op::Wav: return rules.require_wav_path(c.text, c.folders);
    case Op::Canonical: return rules.checked_canonical_path(c.text);
    case Op::DriveRoot: return rules.reject_drive_root(c.text);
  }
  // Reached only if op holds a value that no case names. Returning keeps the function from running
  // off its end, and since no row expects this text, such a row fails visibly.
  return fail("unknown operation");
}

// A result as readable text, so a failing case shows both sides.
std::string shown(const Result<std::string>& result) {
  // The prefix keeps the two kinds apart: a success whose text equals a sentence still differs
  // from a refusal with that sentence. The Linux row "/a/../b.wav" gives "path /b.wav", and the
  // empty path gives "refused: A dubbing file path is empty."
  return result ? "path " + *result : "refused: " + result.error();
}

// The row's name becomes the last part of the test's name, where GoogleTest takes only letters,
// digits and underscores and wants no repeats within one table. The same name in both tables, such
// as "empty", is fine because WindowsGrammar and LinuxGrammar come before it.
std::string case_name(const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; }

// Holds nothing of its own; it ties the PathCase parameter to a suite name, so that both tables
// run through the one test body below.
class PathRulesTable : public ::testing::TestWithParam<PathCase> {};

// Compares the whole sentence, so a row that breaks two rules also fixes which one is reported.
// "outside_reported_before_not_wav" gives a .txt file in the wrong folder and expects the sentence
// about the folder.
TEST_P(PathRulesTable, NormalisesOrRefusesWithTheExactSentence) {
  // Builds a new PathRules for each row from that row's grammar, so nothing carries over from one
  // row to the next.
  EXPECT_EQ(shown(run(PathRules(GetParam().grammar), GetParam())), shown(GetParam().expected));
}

// ----- Windows ------------------------------------------------------------------

const std::filesystem::path kWindowsProject = R"(C:\Users\u1\AppData\Roaming\X\dubbing_projects\p1)";

// Parts are judged from left to right: C:\..\x? is refused for its climb, C:\x?\..\.. for its
// name. A network prefix is reported before either. Sentences quote the text as given, except that
// Canonical quotes it after dropping one verbatim prefix. The normal form keeps the letter case,
// but folders are matched without regard to it and by whole names, so p10 is not within p1. The
// Greek row needs the mapping of whole words: a capital sigma at the end of a word becomes ς,
// where mapping letter by letter would give σ.
INSTANTIATE_TEST_SUITE_P(
    WindowsGrammar, PathRulesTable,
    ::testing::ValuesIn(in_grammar(PathGrammar::Windows, {
        PathCase{"empty", Op::Check, "", {}, fail("A dubbing file path is empty.")},
        PathCase{"three_spaces", Op::Check, "   ", {}, fail("A dubbing file path is empty.")},
        PathCase{"leading_space_is_not_full", Op::Check, R"( C:\a.wav)", {},
                 fail(R"(The path " C:\a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"bare_name_is_not_full", Op::Check, "a.wav", {},
                 fail(R"(The path "a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"root_without_drive_is_not_full", Op::Check, R"(\p\a.wav)", {},
                 fail(R"(The path "\p\a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"drive_without_root_is_not_full", Op::Check, "C:a.wav", {},
                 fail(R"(The path "C:a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"drive_root_is_valid", Op::Check, R"(C:\)", {}, R"(C:\)"},
        PathCase{"drive_root_is_no_project_folder", Op::DriveRoot, R"(C:\)", {},
                 fail("The dubbing project folder cannot be the root of a drive.")},
        PathCase{"climb_back_to_the_drive_root", Op::DriveRoot, R"(C:\a\..)", {},
                 fail("The dubbing project folder cannot be the root of a drive.")},
        PathCase{"drive_root_check_gives_the_normal_form", Op::DriveRoot, R"(d:/p//one/)", {}, R"(d:\p\one)"},
        PathCase{"network_share", Op::Check, R"(\\server\share\a.wav)", {},
                 fail(R"(The path "\\server\share\a.wav" cannot be used for dubbing: network and device paths are not allowed.)")},
        PathCase{"network_share_with_slashes", Op::Check, "//server/share/a.wav", {},
                 fail(R"(The path "//server/share/a.wav" cannot be used for dubbing: network and device paths are not allowed.)")},
        PathCase{"device", Op::Check, R"(\\.\COM1)", {},
                 fail(R"(The path "\\.\COM1" cannot be used for dubbing: network and device paths are not allowed.)")},
        PathCase{"verbatim", Op::Check, R"(\\?\C:\a.wav)", {},
                 fail(R"(The path "\\?\C:\a.wav" cannot be used for dubbing: network and device paths are not allowed.)")},
        PathCase{"network_prefix_reported_before_a_climb", Op::Check, R"(\\server\share\..\..\a.wav)", {},
                 fail(R"(The path "\\server\share\..\..\a.wav" cannot be used for dubbing: network and device paths are not allowed.)")},
        PathCase{"server_without_share_is_not_full", Op::Check, R"(\\server)", {},
                 fail(R"(The path "\\server" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"canonical_drops_the_verbatim_prefix", Op::Canonical, R"(\\?\C:\a.wav)", {}, R"(C:\a.wav)"},
        PathCase{"canonical_verbatim_network_is_not_full", Op::Canonical, R"(\\?\UNC\server\share)", {},
                 fail(R"(The path "UNC\server\share" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"canonical_drops_the_prefix_only_once", Op::Canonical, R"(\\?\\\?\C:\a)", {},
                 fail(R"(The path "\\?\C:\a" cannot be used for dubbing: network and device paths are not allowed.)")},
        PathCase{"dot_dot_removes_a_name", Op::Check, R"(C:\a\..\b.wav)", {}, R"(C:\b.wav)"},
        PathCase{"two_climbs_over_one_name", Op::Check, R"(C:\a\..\..\b.wav)", {},
                 fail(R"(The path "C:\a\..\..\b.wav" cannot be used for dubbing: it climbs above the top folder.)")},
        PathCase{"climb_from_the_root", Op::Check, R"(C:\..\b.wav)", {},
                 fail(R"(The path "C:\..\b.wav" cannot be used for dubbing: it climbs above the top folder.)")},
        PathCase{"climb_reported_before_a_later_bad_name", Op::Check, R"(C:\..\x?)", {},
                 fail(R"(The path "C:\..\x?" cannot be used for dubbing: it climbs above the top folder.)")},
        PathCase{"bad_name_reported_before_a_later_climb", Op::Check, R"(C:\x?\..\..)", {},
                 fail(R"(The path "C:\x?\..\.." cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"mixed_separators_repeats_and_dots", Op::Check, "C:/a//b/./c.wav", {}, R"(C:\a\b\c.wav)"},
        PathCase{"lower_case_drive_kept", Op::Check, "c:/a//b/./c.wav", {}, R"(c:\a\b\c.wav)"},
        PathCase{"colon_in_a_name", Op::Check, R"(C:\a\b:c.wav)", {},
                 fail(R"(The path "C:\a\b:c.wav" cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"question_mark", Op::Check, R"(C:\a\b?.wav)", {},
                 fail(R"(The path "C:\a\b?.wav" cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"asterisk", Op::Check, R"(C:\a*\b.wav)", {},
                 fail(R"(The path "C:\a*\b.wav" cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"double_quote", Op::Check, R"(C:\"a".wav)", {},
                 fail(R"(The path "C:\"a".wav" cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"less_than", Op::Check, R"(C:\a<b.wav)", {},
                 fail(R"(The path "C:\a<b.wav" cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"greater_than", Op::Check, R"(C:\a>b.wav)", {},
                 fail(R"(The path "C:\a>b.wav" cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"vertical_bar", Op::Check, R"(C:\a|b.wav)", {},
                 fail(R"(The path "C:\a|b.wav" cannot be used for dubbing: a file name has a character Windows does not allow.)")},
        PathCase{"nul", Op::Check, "C:\\a\0.wav"s, {},
                 fail("The path \"C:\\a\0.wav\" cannot be used for dubbing: it contains an invalid character."s)},
        PathCase{"control_character_trailing_dot_and_space_and_device_name_pass", Op::Check,
                 "C:\\a\x01\\b. \\CON\\c.wav", {}, "C:\\a\x01\\b. \\CON\\c.wav"},
        PathCase{"other_letter_cases_within_the_project", Op::Within,
                 R"(c:\USERS\U1\appdata\ROAMING\x\Dubbing_Projects\P1\stems\a.wav)", {kWindowsProject},
                 R"(c:\USERS\U1\appdata\ROAMING\x\Dubbing_Projects\P1\stems\a.wav)"},
        PathCase{"p10_is_not_within_p1", Op::Within, R"(C:\Users\u1\AppData\Roaming\X\dubbing_projects\p10\a.wav)",
                 {kWindowsProject},
                 fail(R"(The path "C:\Users\u1\AppData\Roaming\X\dubbing_projects\p10\a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"whole_parts_not_text_prefixes", Op::Within, R"(C:\p\dubbing_projects2\x.wav)",
                 {R"(C:\p\dubbing_projects)"},
                 fail(R"(The path "C:\p\dubbing_projects2\x.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"the_folder_itself_lies_within", Op::Within, R"(c:/Users/U1/AppData/Roaming/X/dubbing_projects/p1/)",
                 {kWindowsProject}, R"(c:\Users\U1\AppData\Roaming\X\dubbing_projects\p1)"},
        PathCase{"names_compared_after_the_full_lower_case_mapping", Op::Within, R"(C:\ΟΔΟΣ\a.wav)",
                 {R"(C:\οδος)"}, R"(C:\ΟΔΟΣ\a.wav)"},
        PathCase{"accented_capitals", Op::Within, R"(C:\ÉMILE\a.wav)", {R"(C:\émile)"}, R"(C:\ÉMILE\a.wav)"},
        PathCase{"second_folder_of_the_list", Op::Within, R"(D:\models\m.bin)", {R"(C:\temp)", R"(d:\Models)"},
                 R"(D:\models\m.bin)"},
        PathCase{"other_drive_is_outside", Op::Within, R"(D:\p\a.wav)", {R"(C:\p)"},
                 fail(R"(The path "D:\p\a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"climb_out_of_the_folder", Op::Within, R"(C:\p\..\q\a.wav)", {R"(C:\p)"},
                 fail(R"(The path "C:\p\..\q\a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"empty_list_accepts_nothing", Op::Within, R"(C:\p\a.wav)", {},
                 fail(R"(The path "C:\p\a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"unset_folder_accepts_nothing", Op::Within, R"(C:\p\a.wav)", {std::filesystem::path()},
                 fail(R"(The path "C:\p\a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"check_failure_comes_before_the_folders", Op::Within, "a.wav", {R"(C:\p)"},
                 fail(R"(The path "a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"upper_case_extension", Op::Wav, R"(C:\p\a.WAV)", {R"(C:\p)"}, R"(C:\p\a.WAV)"},
        PathCase{"temporary_name_after_wav", Op::Wav, R"(C:\p\a.wav.tmp)", {R"(C:\p)"},
                 fail(R"("C:\p\a.wav.tmp" is not a WAV file; dubbing reads and writes WAV audio.)")},
        PathCase{"bare_dot_wav", Op::Wav, R"(C:\p\.wav)", {R"(C:\p)"},
                 fail(R"("C:\p\.wav" is not a WAV file; dubbing reads and writes WAV audio.)")},
        PathCase{"trailing_dot", Op::Wav, R"(C:\p\a.wav.)", {R"(C:\p)"},
                 fail(R"("C:\p\a.wav." is not a WAV file; dubbing reads and writes WAV audio.)")},
        PathCase{"folder_itself_is_no_wav", Op::Wav, "C:/p/", {R"(C:\p)"},
                 fail(R"("C:/p/" is not a WAV file; dubbing reads and writes WAV audio.)")},
        PathCase{"outside_reported_before_not_wav", Op::Wav, R"(C:\q\a.txt)", {R"(C:\p)"},
                 fail(R"(The path "C:\q\a.txt" is outside the folders dubbing may use (the project folder and the app's own).)")}})),
    case_name);

// ----- Linux ----------------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    LinuxGrammar, PathRulesTable,
    ::testing::ValuesIn(in_grammar(PathGrammar::Linux, {
        PathCase{"empty", Op::Check, "", {}, fail("A dubbing file path is empty.")},
        PathCase{"white_space_only", Op::Check, " \t\u00a0", {}, fail("A dubbing file path is empty.")},
        PathCase{"dot_dot_removes_a_name", Op::Check, "/a/../b.wav", {}, "/b.wav"},
        PathCase{"climb_from_the_root", Op::Check, "/../b.wav", {},
                 fail(R"(The path "/../b.wav" cannot be used for dubbing: it climbs above the top folder.)")},
        PathCase{"bare_name_is_not_full", Op::Check, "a.wav", {},
                 fail(R"(The path "a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"leading_space_is_not_full", Op::Check, " /a.wav", {},
                 fail(R"(The path " /a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"drive_is_not_full", Op::Check, R"(C:\a.wav)", {},
                 fail(R"(The path "C:\a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"backslashes_do_not_separate", Op::Check, R"(\\server\share\a.wav)", {},
                 fail(R"(The path "\\server\share\a.wav" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
        PathCase{"backslash_is_part_of_a_name", Op::Check, R"(/a\..\b.wav)", {}, R"(/a\..\b.wav)"},
        PathCase{"repeats_and_dots", Op::Check, "/a//b/./c.wav", {}, "/a/b/c.wav"},
        PathCase{"leading_double_slash_is_the_root", Op::Check, "//server/share/a.wav", {}, "/server/share/a.wav"},
        PathCase{"nul", Op::Check, "/a\0.wav"s, {},
                 fail("The path \"/a\0.wav\" cannot be used for dubbing: it contains an invalid character."s)},
        PathCase{"windows_characters_allowed", Op::Wav, "/p/Ep 1: Pilot?.wav", {"/p"}, "/p/Ep 1: Pilot?.wav"},
        PathCase{"p10_is_not_within_p1", Op::Within, "/x/dubbing_projects/p10/a.wav", {"/x/dubbing_projects/p1"},
                 fail(R"(The path "/x/dubbing_projects/p10/a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"names_compared_byte_for_byte", Op::Within, "/x/DUBBING_PROJECTS/p1/a.wav", {"/x/dubbing_projects/p1"},
                 fail(R"(The path "/x/DUBBING_PROJECTS/p1/a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"within_after_normalising", Op::Within, "/x//dubbing_projects/p1/./stems/../a.wav",
                 {"/x/dubbing_projects/p1"}, "/x/dubbing_projects/p1/a.wav"},
        PathCase{"the_folder_itself_lies_within", Op::Within, "/x/p1/", {"/x/p1"}, "/x/p1"},
        PathCase{"unset_folder_accepts_nothing", Op::Within, "/p/a.wav", {std::filesystem::path()},
                 fail(R"(The path "/p/a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"relative_folder_accepts_nothing", Op::Within, "/p/a.wav", {"p"},
                 fail(R"(The path "/p/a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")},
        PathCase{"extension_letter_case_ignored", Op::Wav, "/p/a.Wav", {"/p"}, "/p/a.Wav"},
        PathCase{"bare_dot_wav", Op::Wav, "/p/.wav", {"/p"},
                 fail(R"("/p/.wav" is not a WAV file; dubbing reads and writes WAV audio.)")},
        PathCase{"root_is_no_project_folder", Op::DriveRoot, "/", {},
                 fail("The dubbing project folder cannot be the root of a drive.")},
        PathCase{"canonical_keeps_a_verbatim_looking_name", Op::Canonical, R"(/\\?\a)", {}, R"(/\\?\a)"},
        PathCase{"canonical_replaces_bytes_that_are_not_utf8", Op::Canonical, "/data/\xff/p", {},
                 "/data/\xef\xbf\xbd/p"}})),
    case_name);

// ----- the platform's operations ----------------------------------------------------

TEST(PlatformPathRules, CheckedWorkerFileIsTheNormalFormAsUtf8Text) {
  // The accepted paths below lie in the last folder only, so the search has to go on past entries
  // that do not match.
  const Folders folders{"/data/temp", "/data/models", "/p/one"};
  // The repeated slash and the "." part are gone from the result, so a caller has to pass on what
  // is returned and not the text it started with.
  EXPECT_EQ(checked_worker_file("/p//one/./stems/a.wav", folders), Result<std::string>("/p/one/stems/a.wav"));
  // The byte ff cannot occur in UTF-8. It is replaced by the character U+FFFD, the three bytes ef
  // bf bd, instead of causing a refusal, so the result can be put into JSON text.
  EXPECT_EQ(checked_worker_file("/p/one/\xff.wav", folders), Result<std::string>("/p/one/\xef\xbf\xbd.wav"));
  // Sharing the parent /p with an allowed folder is not enough; the path has to lie in /p/one
  // itself.
  EXPECT_EQ(checked_worker_file("/p/two/a.wav", folders),
            Result<std::string>(fail(R"(The path "/p/two/a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")));
  // The folder is accepted here, so the extension is the only thing left to refuse.
  EXPECT_EQ(checked_worker_file("/p/one/a.mp3", folders),
            Result<std::string>(fail(R"("/p/one/a.mp3" is not a WAV file; dubbing reads and writes WAV audio.)")));
}

// These functions take no grammar and use the platform's own. Under the Windows grammar a path
// that starts with a separator but has no drive is not a full path, so the accepted paths here
// would be refused if the wrong grammar were in use.
TEST(PlatformPathRules, OperationsFollowTheLinuxGrammar) {
  // One climb uses up the one name before it and ends at the root, which is still allowed. Only a
  // climb with no name left to remove is refused.
  EXPECT_EQ(check_dubbing_path("/a/../b.wav"), Result<std::filesystem::path>("/b.wav"));
  // The colon and the question mark are ordinary characters in a Linux name, while the Windows
  // table refuses both.
  EXPECT_EQ(require_wav_path("/p/Ep 1: Pilot?.wav", {"/p"}), Result<std::filesystem::path>("/p/Ep 1: Pilot?.wav"));
  // P and p are different names here because the comparison is byte for byte; the Windows rows
  // accept such a difference.
  EXPECT_EQ(check_path_within("/P/a.wav", {"/p"}),
            Result<std::filesystem::path>(fail(R"(The path "/P/a.wav" is outside the folders dubbing may use (the project folder and the app's own).)")));
  // The root folder counts as the root of a drive, so both grammars give the same sentence.
  EXPECT_EQ(reject_drive_root("/"),
            Result<std::filesystem::path>(fail("The dubbing project folder cannot be the root of a drive.")));
  // Equality of paths goes name by name, and a slash left at the end would count as one more,
  // empty name. The comparison would therefore fail if the last slash were kept.
  EXPECT_EQ(checked_canonical_path("/data//x/"), Result<std::filesystem::path>("/data/x"));
}

// These rows run in a loop inside one test and not as a parameter table, because their texts
// contain the path of a temporary folder that exists only while the test runs.
struct ProjectCase {
  // Used only in the trace of a failure, so spaces are allowed here, unlike in the names that
  // case_name hands to GoogleTest.
  const char* name;
  std::string text;                // the folder as the page sends it
  Result<std::string> expected;    // the normal form, or the sentence
};

// The projects folder itself is accepted, just as the tables treat a folder as lying within
// itself. The refused rows cover the near misses: a neighbour, a longer name with the same
// beginning, and a climb that leaves the folder after naming it.
TEST(ResolveDubbingProject, AcceptsFoldersUnderTheDubbingProjectsOnly) {
  TempAppFolder app;
  // Only the text of a path: the folder is not created here, and the last check of the test
  // depends on that.
  const std::string projects = (app.data() / "dubbing_projects").string();
  const std::string sibling = (app.data() / "other").string();
  // Shared by the three rows whose path is well formed but lies elsewhere. The root and the
  // relative folder are refused with sentences of their own, although neither is inside the
  // projects folder.
  const std::string inside_text = "The dubbing project folder must be inside the app's dubbing projects.";
  // Adding "2/p1" gives .../dubbing_projects2/p1, which begins with the same characters but has
  // another folder name, so a plain comparison of prefixes would wrongly accept it. Adding
  // "/../other" gives the sibling folder once the climb is resolved, so the check has to look at
  // the normal form.
  const ProjectCase cases[] = {
      {"a project folder", projects + "//p1/", projects + "/p1"},
      {"the projects folder itself", projects, projects},
      {"a sibling folder", sibling, fail(inside_text)},
      {"a name that only begins like it", projects + "2/p1", fail(inside_text)},
      {"a climb out of it", projects + "/../other", fail(inside_text)},
      {"the root", "/", fail("The dubbing project folder cannot be the root of a drive.")},
      {"a relative folder", "p1",
       fail(R"(The path "p1" cannot be used for dubbing: it must be a full path starting at a drive or the root folder.)")},
  };
  for (const ProjectCase& c : cases) {
    // All rows share the same EXPECT_EQ, so without the trace a failure would not name its row. It
    // lasts for one turn of the loop.
    SCOPED_TRACE(c.name);
    auto resolved = resolve_dubbing_project(app.folders(), c.text);
    // The resolved value is a filesystem path while shown takes text, so value and error are
    // carried over separately. Comparing text is also stricter than comparing paths: a doubled
    // slash left in projects + "//p1/" would show up here.
    EXPECT_EQ(shown(resolved ? Result<std::string>(resolved->string()) : fail(resolved.error())), shown(c.expected));
  }
  // Runs after the accepted rows as well, so it covers them: with the projects folder absent, p1
  // inside it cannot exist either.
  EXPECT_FALSE(std::filesystem::exists(projects)) << "resolving creates nothing";
}

// A default AppFolders has no data folder. The two calls differ only in the path, which shows
// which of two possible refusals comes first.
TEST(ResolveDubbingProject, WithoutAnAppDataFolder) {
  // The path itself is acceptable, so the missing data folder is what gets reported.
  EXPECT_EQ(resolve_dubbing_project(AppFolders(), "/p/one"),
            Result<std::filesystem::path>(fail("Could not find the app's data folder.")));
  // The data folder is missing here too, yet the sentence is about the root: the path is judged
  // before the data folder is needed.
  EXPECT_EQ(resolve_dubbing_project(AppFolders(), "/"),
            Result<std::filesystem::path>(fail("The dubbing project folder cannot be the root of a drive.")));
}

}  // namespace
}  // namespace quillora::testing
