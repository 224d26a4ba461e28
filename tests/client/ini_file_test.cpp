/*
 * Tests the ini reader and writer against one settings file in a fresh temporary directory. Each
 * test seeds exact bytes with Given, then checks either IniReadString/IniReadInt results or the
 * whole file after IniWriteString/IniWriteInt. Writes also get checked for the ".bak" side file
 * next to the settings file, which must be gone afterwards whether the write succeeded or failed.
 * Later tests cover permissions, symlinks and stale side files. They also pass an optional
 * callback that the writer runs after the side file is complete but before the replace, so a test
 * can observe or interrupt the write at that point.
 */
#include "client/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace {

using client::IniReadInt;
using client::IniReadString;
using client::IniWriteInt;
using client::IniWriteString;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Shared fixture: every test works on file_ inside its own TempDir.
class IniFileTest : public ::testing::Test {
 protected:
  // Overwrites the whole file, so repeated calls in one test start from exactly these bytes.
  void Given(const std::string& bytes) { WriteBytes(file_, bytes); }
  // The fallback "default" is what the read tables expect whenever no matching key is found.
  std::string Read(const char* section, const char* key, const char* fallback = "default") {
    return IniReadString(section, key, fallback, file_);
  }
  std::string Contents() const { return ReadBytes(file_); }
  // Path of the writer's side file; tests require it to be absent once any write returns.
  std::string Side() const { return file_ + ".bak"; }
  // Lists what the directory holds, so tests can prove a write left no extra file behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir_;
  // Initialised from dir_, which works only because dir_ is declared before it.
  std::string file_ = dir_.File("tarvel_client_config.ini");
};

// ---- Reading ----

TEST_F(IniFileTest, ValueBeforeCommentKeepsItsTrailingSpace) {
  // Leading blanks after '=' are dropped but the value runs up to ';' untrimmed, so one trailing
  // space survives.
  Given("[Connect]\nIP = 10.0.0.7 ; office server\nPort=2000\n");
  EXPECT_EQ(Read("Connect", "IP"), "10.0.0.7 ");
}

TEST_F(IniFileTest, EmptyPortReadsAsZeroNotTheDefault) {
  // The key exists with an empty value, so IniReadInt parses "" to 0 instead of returning the
  // fallback 2000.
  Given("[Connect]\nPort=\n");
  EXPECT_EQ(IniReadInt("Connect", "Port", 2000, file_), 0);
  EXPECT_EQ(Read("Connect", "Port"), "");
}

struct ReadCase {
  const char* name;
  // A string_view rather than a C string, so the NUL-bearing case keeps its full length through
  // the "sv" literal.
  std::string_view content;
  const char* section;
  const char* key;
  const char* expected;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadCases : public IniFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadCases, ReadsTheFirstMatchingKeyOfTheFirstMatchingSection) {
  const ReadCase& c = GetParam();
  Given(std::string(c.content));
  EXPECT_EQ(Read(c.section, c.key), c.expected);
}

// Rules shown by the cases: only the first section with the name is searched, and the first key
// there wins. Names and keys match case-sensitively with all blanks (and a NUL) inside the key
// ignored, so " Q\tQ " matches QQ. Values keep inner and trailing blanks and later '=' signs.
const ReadCase kReadCases[] = {
    {"SpacesInsideHeader", "[ Con nect ]\nIP=1.1.1.1\n", "Connect", "IP", "1.1.1.1"},
    {"HeaderWithComment", "[Remember] ; saved login\nQQ=12345\n", "Remember", "QQ", "12345"},
    {"SecondSectionIgnored", "[Connect]\nPort=1\n[Jump]\n[Connect]\nIP=2.2.2.2\n", "Connect",
     "IP", "default"},
    {"FirstKeyWins", "[Connect]\nIP=1\nIP=2\n", "Connect", "IP", "1"},
    {"KeyInOtherSection", "[Jump]\nIP=1\n[Connect]\nPort=5\n", "Connect", "IP", "default"},
    {"SectionCaseSensitive", "[connect]\nIP=1\n", "Connect", "IP", "default"},
    {"KeyCaseSensitive", "[Connect]\nip=1\n", "Connect", "IP", "default"},
    {"KeyPrefixIsNotTheKey", "[Remember]\nQQNumber=1\nQQ=2\n", "Remember", "QQ", "2"},
    {"WhitespaceInsideKeyDropped", "[Remember]\n Q\tQ =  7 \n", "Remember", "QQ", "7 "},
    {"ValueKeepsInnerSpaces", "[Jump]\nCoreUrl= a b\t\n", "Jump", "CoreUrl", "a b\t"},
    {"ValueKeepsLaterEquals", "[Jump]\nCoreUrl=http://x/?a=b\n", "Jump", "CoreUrl",
     "http://x/?a=b"},
    {"EmptyValue", "[Remember]\nPWD=\n", "Remember", "PWD", ""},
    {"CommentedKey", "[Remember]\n;PWD=secret\n", "Remember", "PWD", "default"},
    {"NoHeaderAtAll", "IP=1\n", "Connect", "IP", "default"},
    {"NoTrailingLineFeed", "[Connect]\nIP=3.3.3.3", "Connect", "IP", "3.3.3.3"},
    {"CarriageReturnLineEnds", "[Connect]\r\nIP=4.4.4.4\r\n", "Connect", "IP", "4.4.4.4"},
    {"GbkValueUntouched", "[Remember]\nQQ=\xd6\xd0\xce\xc4 \xa0\n", "Remember", "QQ",
     "\xd6\xd0\xce\xc4 \xa0"},
    {"NulBeforeEqualsDropped", "[Remember]\nQ\0Q=9\n"sv, "Remember", "QQ", "9"},
    {"EmptyFile", "", "Connect", "IP", "default"},
};

// Test names come from ReadCase::name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadCases, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Leading blanks and one sign are accepted, and parsing stops at the first non-digit. Text without
// digits gives 0, not the fallback, and out-of-range text clamps to the int limits.
TEST_F(IniFileTest, ReadIntBehavesLikeAtoiButSaturates) {
  const std::pair<const char*, int> cases[] = {
      {"42", 42},          {"  -17", -17},       {"+8", 8},
      {"12abc", 12},       {"abc", 0},           {"-", 0},
      {"2147483647", 2147483647}, {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1},
  };
  // Given replaces the file on each pass; streaming text labels which input failed.
  for (const auto& [text, expected] : cases) {
    Given(std::string("[Connect]\nPort=") + text + "\n");
    EXPECT_EQ(IniReadInt("Connect", "Port", 2000, file_), expected) << text;
  }
  // Only a missing key yields the fallback, here -5.
  Given("[Connect]\n");
  EXPECT_EQ(IniReadInt("Connect", "Port", -5, file_), -5);
}

// ---- Writing ----

struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteCases : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

// Every successful write must also leave no side file behind.
TEST_P(IniWriteCases, RewritesTheFileExactly) {
  const WriteCase& c = GetParam();
  Given(c.before);
  ASSERT_TRUE(IniWriteString(c.section, c.key, c.value, file_));
  EXPECT_EQ(Contents(), c.after);
  EXPECT_FALSE(fs::exists(Side()));
}

// A replaced key line is rewritten as "key = value", losing its own spacing and trailing comment.
// A new key goes just before the next header, after any blank or comment lines. A header carrying
// a comment is not found, so a fresh section is appended. Line ends all become '\n', and a missing
// final '\n' is added.
const WriteCase kWriteCases[] = {
    {"ReplacesKeyInPlace",
     "; settings\n[Connect]\nIP=1.2.3.4\n\n; port\nPort  =2000 ; default\n[Jump]\nCoreUrl=x\n",
     "Connect", "Port", "2100",
     "; settings\n[Connect]\nIP=1.2.3.4\n\n; port\nPort = 2100\n[Jump]\nCoreUrl=x\n"},
    {"InsertsBeforeNextHeaderAfterBlankAndComments",
     "[Connect]\nIP=1\n\n; web addresses\n[Jump]\nCoreUrl=x\n", "Connect", "Port", "2000",
     "[Connect]\nIP=1\n\n; web addresses\nPort = 2000\n[Jump]\nCoreUrl=x\n"},
    {"HeaderWithCommentIsNotRecognised", "[Remember] ; login\nQQ=1\n", "Remember", "QQ", "2",
     "[Remember] ; login\nQQ=1\n[Remember]\nQQ = 2\n"},
    {"SecondSectionNeverChanged",
     "[Connect]\nIP=1\n[Jump]\n[Connect]\nPort=7\n", "Connect", "Port", "8",
     "[Connect]\nIP=1\nPort = 8\n[Jump]\n[Connect]\nPort=7\n"},
    {"OnlyFirstKeyLineReplaced", "[Remember]\nQQ=1\nQQ=2\n", "Remember", "QQ", "3",
     "[Remember]\nQQ = 3\nQQ=2\n"},
    {"MissingSectionAppended", "[Connect]\nIP=1\n", "Remember", "RemQQ", "1",
     "[Connect]\nIP=1\n[Remember]\nRemQQ = 1\n"},
    {"KeyAppendedWhenSectionEndsTheFile", "[Jump]\n[Remember]\nQQ=1\n", "Remember", "PWD", "p",
     "[Jump]\n[Remember]\nQQ=1\nPWD = p\n"},
    {"EmptyFileGetsSectionAndKey", "", "Remember", "QQ", "5", "[Remember]\nQQ = 5\n"},
    {"LastLineGainsLineFeed", "[Remember]\nQQ=1", "Remember", "PWD", "p",
     "[Remember]\nQQ=1\nPWD = p\n"},
    {"SpacedHeaderRecognised", "[ Connect ]\n IP = 1\n", "Connect", "IP", "2",
     "[ Connect ]\nIP = 2\n"},
    {"EmptyValue", "[Remember]\nPWD=old\n", "Remember", "PWD", "", "[Remember]\nPWD = \n"},
    {"CarriageReturnsBecomeLineFeeds", "[Connect]\r\nIP=1\r\n\r\n[Jump]\r\nCoreUrl=x\r\n",
     "Connect", "IP", "2", "[Connect]\nIP = 2\n\n[Jump]\nCoreUrl=x\n"},
    {"LoneTrailingCarriageReturnsDropped", "a\r\r\n[Remember]\nQQ=1\nb\r", "Remember", "QQ", "2",
     "a\n[Remember]\nQQ = 2\nb\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteCases, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes with the high bit set, in both the value and an existing comment, come back byte for byte.
TEST_F(IniFileTest, GbkTextRoundTrips) {
  Given("[Remember]\nQQ=1\n; \xb1\xb8\xd7\xa2\n");
  const std::string password = "\xd6\xd0\xce\xc4\x5b\x40 pass\xa1\xa1";
  ASSERT_TRUE(IniWriteString("Remember", "PWD", password, file_));
  EXPECT_EQ(IniReadString("Remember", "PWD", "0", file_), password);
  EXPECT_EQ(Contents(), "[Remember]\nQQ=1\n; \xb1\xb8\xd7\xa2\nPWD = " + password + "\n");
}

TEST_F(IniFileTest, IntRoundTrips) {
  Given("[Remember]\n");
  // Includes both int limits; each write replaces the same key line in place.
  for (int value : {0, 1, -1, 2147483647, -2147483647 - 1}) {
    ASSERT_TRUE(IniWriteInt("Remember", "RemQQ", value, file_));
    EXPECT_EQ(IniReadInt("Remember", "RemQQ", 99, file_), value);
  }
  // A single key line holding only the last value proves no write appended a duplicate.
  EXPECT_EQ(Contents(), "[Remember]\nRemQQ = -2147483648\n");
}

// Without a file, reads return their fallbacks and writes return false without creating the file
// or a side file.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndWritesNothing) {
  EXPECT_EQ(Read("Connect", "IP", "0.0.0.0"), "0.0.0.0");
  EXPECT_EQ(IniReadInt("Connect", "Port", 2000, file_), 2000);
  EXPECT_FALSE(IniWriteString("Connect", "IP", "1.2.3.4", file_));
  EXPECT_FALSE(IniWriteInt("Connect", "Port", 1, file_));
  EXPECT_TRUE(Entries().empty());
}

// The file is replaced through the side file, yet its permission bits and owner must match the old
// file's for each mode tried.
TEST_F(IniFileTest, KeepsPermissions) {
  Given("[Remember]\nPWD=old\n");
  for (mode_t mode : {0600, 0640, 0660}) {
    ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
    ASSERT_TRUE(IniWriteString("Remember", "PWD", "new", file_));
    struct stat info {};
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, ::getuid());
  }
}

// Drops the effective user id to an unprivileged one for its lifetime, so that
// permission bits bind even when the tests run as root. The real id stays 0,
// which lets the destructor switch back. Nothing else: no threads run here.
class UnprivilegedScope {
 public:
  static constexpr uid_t kNobody = 65534;
  UnprivilegedScope() {
    // The group is changed first because once the effective uid is no longer 0, setegid to another
    // group would be refused; seteuid runs only if setegid succeeded.
    if (::geteuid() == 0 && ::setegid(kNobody) == 0) (void)::seteuid(kNobody);
  }
  ~UnprivilegedScope() {
    // Undoes the constructor in reverse: uid 0 must be back before the group can be restored.
    if (::getuid() == 0) {
      (void)::seteuid(0);
      (void)::setegid(0);
    }
  }
  UnprivilegedScope(const UnprivilegedScope&) = delete;
  UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;
  // Reports whether the drop took effect; the test below skips when it did not.
  bool Unprivileged() const { return ::geteuid() != 0; }
};

// The rename would happily replace a file the user made read-only, since only
// the directory's permission counts for it; the write must refuse instead.
TEST_F(IniFileTest, ReadOnlyFileIsNotRewritten) {
  const std::string old = "[Remember]\nQQ=1\nPWD=secret\n";
  Given(old);
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  // The directory stays open to writes, so only the file's own mode can stop it.
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
  {
    UnprivilegedScope scope;
    // GTEST_SKIP returns from the test body, so scope's destructor still restores the ids.
    if (!scope.Unprivileged()) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(IniReadString("Remember", "PWD", "0", file_), "secret");
    EXPECT_FALSE(IniWriteString("Remember", "PWD", "new", file_));
    EXPECT_FALSE(IniWriteInt("Remember", "QQ", 2, file_));
  }
  // Checked after the scope ends: content, lone directory entry and the 0444 mode are all
  // unchanged.
  EXPECT_EQ(Contents(), old);
  EXPECT_EQ(Entries(), std::vector<std::string>{"tarvel_client_config.ini"});
  struct stat info {};
  ASSERT_EQ(::stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
}

// file_ is a symlink to real.ini; the write must go into the target and leave the link in place.
// Two entries means no side file remains.
TEST_F(IniFileTest, WritesThroughALinkAndKeepsIt) {
  const std::string real = dir_.File("real.ini");
  WriteBytes(real, "[Connect]\nIP=1\n");
  fs::create_symlink(real, file_);
  ASSERT_TRUE(IniWriteString("Connect", "IP", "2", file_));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(ReadBytes(real), "[Connect]\nIP = 2\n");
  EXPECT_EQ(Entries().size(), 2u);
}

// A leftover side file is overwritten and then consumed, not treated as an error.
TEST_F(IniFileTest, StaleSideFileIsReplaced) {
  Given("[Connect]\nIP=1\n");
  WriteBytes(Side(), "half-written leftovers");
  ASSERT_TRUE(IniWriteString("Connect", "IP", "2", file_));
  EXPECT_EQ(Contents(), "[Connect]\nIP = 2\n");
  EXPECT_FALSE(fs::exists(Side()));
}

// ---- Interrupted and failing writes ----

TEST_F(IniFileTest, SideFileIsCompleteBeforeTheReplace) {
  const std::string old = "[Connect]\nIP=1\n";
  Given(old);
  std::string seenSide;
  std::string seenSettings;
  // The callback sees the finished side file while the settings file still holds the old bytes;
  // returning true lets the replace go ahead.
  ASSERT_TRUE(IniWriteString("Connect", "IP", "2", file_, [&] {
    seenSide = ReadBytes(Side());
    seenSettings = Contents();
    return true;
  }));
  EXPECT_EQ(seenSide, "[Connect]\nIP = 2\n");
  EXPECT_EQ(seenSettings, old);
  EXPECT_EQ(Contents(), seenSide);
}

TEST_F(IniFileTest, InterruptionBeforeReplaceLeavesTheOldFile) {
  const std::string old = "[Remember]\nQQ=1\nPWD=secret\n";
  Given(old);
  // Returning false aborts the write: old content stays and the side file is removed.
  EXPECT_FALSE(IniWriteString("Remember", "PWD", "new", file_, [] { return false; }));
  EXPECT_EQ(Contents(), old);
  EXPECT_FALSE(fs::exists(Side()));

  // The exception propagates out of IniWriteString, yet the side file is still cleaned up.
  EXPECT_THROW(IniWriteString("Remember", "PWD", "new", file_,
                              []() -> bool { throw std::runtime_error("stopped"); }),
               std::runtime_error);
  EXPECT_EQ(Contents(), old);
  EXPECT_FALSE(fs::exists(Side()));
}

TEST_F(IniFileTest, RefusesWhatCannotBeWrittenSafely) {
  const std::string old = "[Remember]\nQQ=1\n";
  Given(old);
  // A line break would add lines of its own to the file.
  EXPECT_FALSE(IniWriteString("Remember", "PWD", "x\n[Connect]\nIP=6.6.6.6", file_));
  // A lone '\r' is refused as well, as is a line break in the section or key name.
  EXPECT_FALSE(IniWriteString("Remember", "PWD", "x\r", file_));
  EXPECT_FALSE(IniWriteString("Remember\n", "PWD", "x", file_));
  EXPECT_FALSE(IniWriteString("Remember", "P\nWD", "x", file_));
  EXPECT_EQ(Contents(), old);
  // Not a regular file.
  EXPECT_FALSE(IniWriteString("Remember", "PWD", "x", dir_.Path().string()));
  EXPECT_EQ(IniReadString("Remember", "PWD", "d", dir_.Path().string()), "d");
  EXPECT_EQ(Entries(), std::vector<std::string>{"tarvel_client_config.ini"});
}

TEST_F(IniFileTest, SideFileThatCannotBeCreatedFailsTheWrite) {
  const std::string old = "[Remember]\nQQ=1\n";
  Given(old);
  // The side path is taken by a non-empty directory, so the side file cannot be created. The write
  // fails without touching either that directory or the settings file.
  fs::create_directory(Side());
  WriteBytes(Side() + "/keep", "x");
  EXPECT_FALSE(IniWriteString("Remember", "QQ", "2", file_));
  EXPECT_EQ(Contents(), old);
  EXPECT_EQ(ReadBytes(Side() + "/keep"), "x");
}

TEST_F(IniFileTest, FailedRenameLeavesNoSideFile) {
  Given("[Remember]\nQQ=1\n");
  // Something takes the settings file's place meanwhile; a directory cannot be
  // renamed over.
  EXPECT_FALSE(IniWriteString("Remember", "QQ", "2", file_, [&] {
    // The settings path becomes a non-empty directory just before the replace, so the rename
    // fails. The writer must still remove its side file and leave that directory as it is.
    fs::remove(file_);
    fs::create_directory(file_);
    WriteBytes(file_ + "/keep", "x");
    return true;
  }));
  EXPECT_FALSE(fs::exists(Side()));
  EXPECT_EQ(ReadBytes(file_ + "/keep"), "x");
}

}  // namespace
