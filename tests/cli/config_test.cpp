/*
 * Checks how settings are found, merged and saved, mostly by calling the functions in this process
 * with a scratch home and a controlled environment. A typical test points HOME at a temporary
 * directory, writes or saves a file there, then reads it back through resolveSettings or compares
 * raw bytes, mode and inode. Failures are provoked with real system limits and permissions; where
 * root would pass the check, the save runs in a forked child under another user. Umask, signal
 * handler and file-size limit belong to the whole process, so tests that change them put them
 * back.
 */
#include <csignal>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "build_info.hpp"
#include "cli/config.hpp"
#include "cli/settings.hpp"
#include "env_guard.hpp"
#include "run_binary.hpp"

namespace tideloom::cli {

// Googletest finds this by argument-dependent lookup, so it stands outside the unnamed namespace
// below. Without it a failed comparison would dump the object's bytes.
void PrintTo(const FileConfig& c, std::ostream* os) {
  *os << "{" << c.serverUrl << ", " << c.nodeToken << ", " << c.nodeName << ", " << c.enabled << ", " << c.interval
      << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

fs::path configIn(const TempDir& home) { return home.path() / ".config" / "tideloom" / "config.json"; }

TEST(ConfigLoadTest, PrecedenceAndLenientDecoding) {
  const std::string def = build::kDefaultServerUrl;
  const std::string host = hostname();
  const std::string full =
      R"({"server_url":"http://file","node_token":"ftok","node_name":"fname","enabled":false,"heartbeat_interval":"2m"})";
  struct Case {
    std::string name;
    // No value means that no file is created, which differs from a file with useless content.
    std::optional<std::string> file;
    std::map<std::string, std::string> env;
    FileConfig want;
  };
  // Two levels of tolerance are pinned here. A document that does not parse to its end changes
  // nothing, even if whole fields came before the cut, while in a valid object a field of the
  // wrong type is skipped alone. An empty server_url in the file does replace the default, unlike
  // an empty variable, which counts as unset.
  const Case cases[] = {
      {"nothing", std::nullopt, {}, {def, "", host, true, "30s"}},
      {"environment only",
       std::nullopt,
       {{"SERVER_URL", "http://env"}, {"NODE_TOKEN", "etok"}, {"NODE_NAME", "ename"}, {"HEARTBEAT_INTERVAL", "45s"}},
       {"http://env", "etok", "ename", true, "45s"}},
      {"file only", full, {}, {"http://file", "ftok", "fname", false, "2m"}},
      {"environment wins but the file's interval wins",
       full,
       {{"SERVER_URL", "http://env"}, {"NODE_TOKEN", "etok"}, {"NODE_NAME", "ename"}, {"HEARTBEAT_INTERVAL", "45s"}},
       {"http://env", "etok", "ename", false, "2m"}},
      {"interval from the environment where the file has none",
       R"({"node_token":"t"})",
       {{"HEARTBEAT_INTERVAL", "45s"}},
       {def, "t", host, true, "45s"}},
      {"empty variables count as unset",
       full,
       {{"SERVER_URL", ""}, {"NODE_TOKEN", ""}, {"NODE_NAME", ""}},
       {"http://file", "ftok", "fname", false, "2m"}},
      {"truncated object changes nothing",
       R"({"node_token":"t","server_url":"http://x")",
       {},
       {def, "", host, true, "30s"}},
      {"not an object", R"(["node_token","t"])", {}, {def, "", host, true, "30s"}},
      {"not JSON", "node_token=t", {}, {def, "", host, true, "30s"}},
      {"null document", "null", {}, {def, "", host, true, "30s"}},
      {"wrong type skipped, others applied",
       R"({"server_url":5,"node_token":"t","enabled":"no"})",
       {},
       {def, "t", host, true, "30s"}},
      {"case-insensitive keys, last wins",
       R"({"NODE_TOKEN":"a","node_token":"b","Node_Token":"c"})",
       {},
       {def, "c", host, true, "30s"}},
      {"null leaves the field", R"({"node_name":null,"heartbeat_interval":null})", {}, {def, "", host, true, "30s"}},
      {"empty server url in the file", R"({"server_url":""})", {}, {"", "", host, true, "30s"}},
      {"unknown keys ignored", R"({"extra":{"a":[1]},"node_token":"t"})", {}, {def, "t", host, true, "30s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    auto env = c.env;
    // Added to a copy, since the cases are const. Without it the lookup would leave the scratch
    // directory and could read the real user's file.
    env["HOME"] = home.path().string();
    EnvGuard guard(env);
    if (c.file) writeFile(configIn(home), *c.file);
    EXPECT_EQ(resolveSettings({}).values, c.want);
  }
}

TEST(ConfigLoadTest, UnreadableFileIsIgnored) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  // Creates the full path, so config.json itself becomes a directory. It exists but cannot be read
  // as a file, and that must be reported in fileProblem while the defaults still apply.
  fs::create_directories(configIn(home));  // a directory where the file should be
  const Settings settings = resolveSettings({});
  EXPECT_EQ(settings.values, (FileConfig{build::kDefaultServerUrl, "", hostname(), true, "30s"}));
  ASSERT_TRUE(settings.fileProblem.has_value());
  EXPECT_EQ(settings.fileProblem->message, "cannot read " + configIn(home).string());
}

// The file --config names is the one read, and the clients get the URL without its trailing "/".
TEST(SettingsTest, FlagNamesTheFileAndTheClientGetsTheNormalisedUrl) {
  TempDir dir;
  // This home is never created, so the values below can come from the named file alone.
  EnvGuard guard({{"HOME", (dir.path() / "home").string()}});
  const fs::path file = dir.path() / "node.json";
  writeFile(file, R"({"server_url":"http://127.0.0.1:9///","node_token":"ftok"})");
  const Settings settings = resolveSettings({.configFile = file.string()});
  EXPECT_EQ(settings.path, file.string());
  EXPECT_FALSE(settings.fileProblem.has_value());
  EXPECT_EQ(settings.values.serverUrl, "http://127.0.0.1:9///") << "kept as entered, for saving and showing";
  // The accessor strips the slashes, whereas values.serverUrl keeps them. Requests need the first
  // form; saving the stripped one would alter what the user entered.
  EXPECT_EQ(settings.serverUrl(), "http://127.0.0.1:9");
  const client::Client cli = clientFor(settings);
  EXPECT_EQ(cli.baseUrl(), "http://127.0.0.1:9");
  EXPECT_EQ(cli.token(), "ftok");
}

// A config.json that is a FIFO used to block forever, one linked to /dev/zero to read until memory
// ran out: only regular files up to 1 MiB are read, anything else counts as unreadable.
TEST(ConfigLoadTest, ReadsOnlyRegularFilesUpToOneMebibyte) {
  const std::string token = R"({"node_token":"from-file"})";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string wantToken;
  };
  // The token document is 26 bytes, so 1,048,550 spaces fill it up to 1,048,576. Blanks after a
  // JSON value are legal, so size alone decides: one more space and the whole file is ignored,
  // giving an empty token instead of a truncated read.
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, ""},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ""},
      {"exactly 1 MiB", [&](const fs::path& p) { writeFile(p, token + std::string((1 << 20) - token.size(), ' ')); },
       "from-file"},
      {"1 MiB and one byte",
       [&](const fs::path& p) { writeFile(p, token + std::string((1 << 20) - token.size() + 1, ' ')); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    EnvGuard guard({{"HOME", home.path().string()}});
    // mkfifo and create_symlink do not create parent directories, so these must exist before make
    // runs.
    fs::create_directories(configIn(home).parent_path());
    c.make(configIn(home));
    EXPECT_EQ(resolveSettings({}).values.nodeToken, c.wantToken);
  }
}

TEST(ConfigPathTest, Locations) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string want;
  };
  // Normalising works on the text, without a look at the disk: in "/data//x/./y/../roaming/" the
  // double slash and the dot vanish and y/.. cancels out, leaving /data/x/roaming.
  const Case cases[] = {
      {"APPDATA", {{"APPDATA", "/data/roaming"}, {"HOME", "/home/u"}}, "/data/roaming/tideloom/config.json"},
      {"APPDATA normalised", {{"APPDATA", "/data//x/./y/../roaming/"}}, "/data/x/roaming/tideloom/config.json"},
      {"empty APPDATA", {{"APPDATA", ""}, {"HOME", "/home/u"}}, "/home/u/.config/tideloom/config.json"},
      {"HOME normalised", {{"HOME", "/home//u/./"}}, "/home/u/.config/tideloom/config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard guard(c.env);
    EXPECT_EQ(configPath(""), c.want);
  }
}

// --config, then TIDELOOM_CONFIG, then the default locations; empty counts as unset.
TEST(ConfigPathTest, NamedFileWins) {
  struct Case {
    std::string name;
    std::string flag;
    std::map<std::string, std::string> env;
    std::string want;
  };
  // A named file is used as the full path, with no tideloom/config.json appended. It is normalised
  // like the default locations but not made absolute, so "node.json" still depends on the working
  // directory.
  const Case cases[] = {
      {"TIDELOOM_CONFIG over APPDATA and HOME",
       "",
       {{"TIDELOOM_CONFIG", "/srv/node//a.json"}, {"APPDATA", "/d"}, {"HOME", "/h"}},
       "/srv/node/a.json"},
      {"--config over TIDELOOM_CONFIG",
       "/etc/x/../tideloom.json",
       {{"TIDELOOM_CONFIG", "/srv/a.json"}},
       "/etc/tideloom.json"},
      {"relative --config stays relative", "node.json", {{"HOME", "/h"}}, "node.json"},
      {"empty TIDELOOM_CONFIG counts as unset",
       "",
       {{"TIDELOOM_CONFIG", ""}, {"HOME", "/h"}},
       "/h/.config/tideloom/config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvGuard guard(c.env);
    EXPECT_EQ(configPath(c.flag), c.want);
  }
}

// Runs `body` in a child process, as the unprivileged user "nobody" when the tests run as root
// (root passes every permission check the tests need to fail), and returns its exit status.
int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    // _exit skips exit handlers and the flush of buffers copied from the parent, which would
    // otherwise print pending test output twice.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(ConfigPathTest, HomeFromThePasswordDatabaseThatDoesNotExistGivesTheRelativePath) {
  const passwd* nobody = getpwuid(65534);
  // Root is required because the child must become user 65534 for the lookup to find this entry.
  // If the directory existed, the path below it would be the right answer and the case could not
  // be tested.
  if (geteuid() != 0 || nobody == nullptr || fs::exists(nobody->pw_dir)) {
    GTEST_SKIP() << "needs root and a user 65534 whose home directory does not exist";
  }
  // No HOME and no APPDATA are given, which leaves the password database as the source of the home
  // directory.
  EnvGuard guard({});
  EXPECT_EQ(inChild([] { return configPath("") == ".config/tideloom/config.json" ? 0 : 1; }), 0);
}

TEST(ConfigPathTest, HomeFromThePasswordDatabaseWhenHomeIsUnset) {
  EnvGuard guard({});
  const passwd* pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || *pw->pw_dir == '\0') GTEST_SKIP() << "no passwd entry";
  EXPECT_EQ(configPath(""), (fs::path(pw->pw_dir) / ".config/tideloom/config.json").lexically_normal().string());
}

TEST(ConfigSaveTest, ExactBytesAndRoundTrip) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  const FileConfig cfg{"https://a.example/", "tok", "A&B <x> \"q\"", false, "2m"};
  ASSERT_TRUE(saveCfg(configPath(""), cfg).has_value());
  EXPECT_EQ(readFile(configIn(home)),
            "{\n"
            "  \"server_url\": \"https://a.example/\",\n"
            "  \"node_token\": \"tok\",\n"
            "  \"node_name\": \"A\\u0026B \\u003cx\\u003e \\\"q\\\"\",\n"
            "  \"enabled\": false,\n"
            "  \"heartbeat_interval\": \"2m\"\n"
            "}");
  EXPECT_EQ(resolveSettings({}).values, cfg);
}

// lstat looks at the path itself, so a symbolic link is not followed. The result includes the file
// type bits, which is why callers mask with 07777.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

TEST(ConfigSaveTest, NewFileIsPrivateAndReplacedWhole) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  // A fixed mask makes the result independent of the shell that started the tests. Under 022
  // ordinary creation would give 0644 and 0755, so 0600 and 0700 must come from the save itself.
  const mode_t oldMask = umask(022);
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "t1", "n", true, "30s"}).has_value());
  umask(oldMask);
  const fs::path file = configIn(home);
  EXPECT_EQ(modeOf(file) & 07777, 0600u);
  EXPECT_EQ(modeOf(file.parent_path()) & 07777, 0700u);
  EXPECT_EQ(modeOf(file.parent_path().parent_path()) & 07777, 0700u);

  // A rewrite keeps the owner's permission bits, takes the group's and others' away from a file
  // that holds a token, says so, and leaves no temporary file behind.
  ASSERT_EQ(chmod(file.c_str(), 0744), 0);
  // The new mode is the old one with the last two digits cleared: 0744 becomes 0700, so the
  // owner's execute bit survives. The second save below finds nothing to take away and must stay
  // silent.
  const auto saved = saveCfg(configPath(""), {"u", "t2", "n", true, "30s"});
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(modeOf(file) & 07777, 0700u);
  EXPECT_EQ(saved->notice,
            file.string() + " was readable by group or others (mode 0744): now 0700, as it holds the node token");
  const auto again = saveCfg(configPath(""), {"u", "t2", "n", true, "30s"});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->notice, "");
  EXPECT_NE(readFile(file).find("\"t2\""), std::string::npos);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(ConfigSaveTest, WritesThroughSymbolicLinks) {
  struct Case {
    std::string name;
    bool targetExists;
  };
  for (const Case& c : {Case{"existing target", true}, Case{"dangling link", false}}) {
    SCOPED_TRACE(c.name);
    TempDir home;
    EnvGuard guard({{"HOME", home.path().string()}});
    const fs::path file = configIn(home);
    const fs::path target = home.path() / "dotfiles" / "tideloom.json";
    fs::create_directories(file.parent_path());
    fs::create_directories(target.parent_path());
    if (c.targetExists) {
      writeFile(target, "{}");
      // 0604 lets others read the target, so the save has to tighten the linked file and not just
      // the link's own directory entry.
      ASSERT_EQ(chmod(target.c_str(), 0604), 0);
    }
    // A relative link is resolved from its own directory, .config/tideloom, so two steps up lead
    // to the scratch home.
    fs::create_symlink("../../dotfiles/tideloom.json", file);

    ASSERT_TRUE(saveCfg(configPath(""), {"u", "linked", "n", true, "30s"}).has_value());
    // Renaming a new file over the link would replace it with a regular file and leave the target
    // with its old content.
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(readFile(target).find("\"linked\""), std::string::npos);
    EXPECT_EQ(modeOf(target) & 07777, 0600u);  // it holds a token now
    EXPECT_EQ(resolveSettings({}).values.nodeToken, "linked");
  }
}

TEST(ConfigSaveTest, DirectoryThatCannotBeMade) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  writeFile(home.path() / ".config", "not a directory");
  const auto st = saveCfg(configPath(""), {"u", "t", "n", true, "30s"});
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message.find(".config"), std::string::npos) << st.error().message;
}

// A write cut short (a full disk; here a file-size limit) must leave the old file and its
// token whole.
TEST(ConfigSaveTest, FailedWriteLeavesTheOldFile) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "old-token", "n", true, "30s"}).has_value());
  const std::string before = readFile(configIn(home));

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an error
  // that saveCfg can return.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Sixteen bytes are fewer than the encoded settings need, so the write cannot finish. Just the
  // soft limit is lowered, which lets an unprivileged process raise it again.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto st = saveCfg(configPath(""), {"u", "new-token", "n", true, "30s"});
  // Restored before the checks, since the limit applies to the whole process and could also cut
  // off a test log written to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(readFile(configIn(home)), before);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(configIn(home).parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);  // the temporary file is gone
}

// Follows symbolic links, unlike modeOf. The word struct is needed because the function stat hides
// the type of the same name.
struct stat statOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st;
}

// Counts hidden names too, so a leftover .config.json.tmp-* file shows up; "." and ".." are not
// included.
size_t entriesIn(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Root saving a user's file left it owned by root, so the user's next run had no token.
TEST(ConfigSaveTest, RootSavingKeepsTheFilesOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "t1", "n", true, "30s"}).has_value());
  const fs::path file = configIn(home);
  // Hands the file to user and group 65534, as if that user had saved it. A save by root through a
  // new file has to give both back, and 0640 must end as 0600.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "t2", "n", true, "30s"}).has_value());
  const struct stat st = statOf(file);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // the group loses its access to the token
  EXPECT_EQ(resolveSettings({}).values.nodeToken, "t2");
}

// The rename detached a hard link: the other name kept the old token.
TEST(ConfigSaveTest, HardLinksStayLinked) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  // The first token is longer than the second, so a rewrite in place has to shorten the file or
  // old bytes would remain behind the new text.
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "a-much-longer-old-token", "n", true, "30s"}).has_value());
  const fs::path file = configIn(home);
  const fs::path other = home.path() / "node.json";
  fs::create_hard_link(file, other);
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "new", "n", true, "30s"}).has_value());
  // Equal inode numbers prove that both names still lead to one file; equal content alone would
  // not.
  EXPECT_EQ(statOf(file).st_ino, statOf(other).st_ino);
  EXPECT_EQ(readFile(other), encodeCfg({"u", "new", "n", true, "30s"}));  // the old tail is cut
  EXPECT_EQ(entriesIn(file.parent_path()), 1u);
}

// An in-place rewrite that ran out of room half way left part of the new bytes: the file must
// keep its old bytes whole. Here the room ends between the old size and the new one.
TEST(ConfigSaveTest, InPlaceSaveThatCannotGrowKeepsTheOldBytes) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "old", "n", true, "30s"}).has_value());
  const fs::path file = configIn(home);
  // The second name is what forces the rewrite in place, as a rename would break the link.
  fs::create_hard_link(file, home.path() / "node.json");
  const std::string before = readFile(file);

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // The token grows from 3 to 200 characters, so the new text is 197 bytes longer than the old
  // one. With room for 64 more, a plain overwrite would get past the old content and then fail
  // part way.
  small.rlim_cur = before.size() + 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto st = saveCfg(configPath(""), {"u", std::string(200, 't'), "n", true, "30s"});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "write " + file.string() + ": File too large");
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(entriesIn(file.parent_path()), 1u);
}

// A user whose file is writable but whose directory is not could no longer save; a 0444 file
// was silently replaced.
TEST(ConfigSaveTest, UnwritableDirectoryAndReadOnlyFile) {
  struct Case {
    std::string name;
    mode_t fileMode;
    bool saved;
  };
  const Case cases[] = {
      {"directory not writable, file writable: rewritten in place", 0600, true},
      {"read-only file: refused", 0400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    EnvGuard guard({{"HOME", home.path().string()}});
    const fs::path file = configIn(home);
    ASSERT_TRUE(saveCfg(configPath(""), {"u", "old", "n", true, "30s"}).has_value());
    // Files made by root would be out of reach for the child, which runs as user 65534. Handing
    // over the whole path leaves the modes set below as the sole obstacle.
    if (geteuid() == 0) {
      for (const fs::path& p : {home.path(), home.path() / ".config", file.parent_path(), file}) {
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
      }
    }
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
    // 0500 allows entering and listing the directory but not creating or renaming in it, so a
    // temporary file is impossible and writing to the existing file is the one way left.
    ASSERT_EQ(chmod(file.parent_path().c_str(), 0500), 0);
    ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
    const int status = inChild([] {
      const auto st = saveCfg(configPath(""), {"u", "new", "n", true, "30s"});
      if (st.has_value()) return 0;
      // The child's status separates three results: 0 for saved, 1 for a refusal due to
      // permissions, 2 for some other error, which must not pass as the expected refusal.
      return st.error().message.find("Permission denied") != std::string::npos ? 1 : 2;
    });
    EXPECT_EQ(status, c.saved ? 0 : 1);
    EXPECT_EQ(resolveSettings({}).values.nodeToken, c.saved ? "new" : "old");
    EXPECT_EQ(statOf(file).st_mode & 07777, c.fileMode);
    EXPECT_EQ(entriesIn(file.parent_path()), 1u);
    // Gives write access back, without which the directory's content could not be deleted
    // afterwards.
    chmod(file.parent_path().c_str(), 0700);
  }
}

// Kills during `login` left .config.json.tmp-* files behind, some holding a token: the next save
// removes those of ours, and nothing else.
TEST(ConfigSaveTest, StrayTemporaryFilesOfOursAreRemoved) {
  TempDir home;
  EnvGuard guard({{"HOME", home.path().string()}});
  const fs::path dir = configIn(home).parent_path();
  // A name counts as ours when the prefix .config.json.tmp- is followed by exactly six characters.
  // The names in kept each miss by one detail: seven characters, another base name, or no leading
  // dot.
  const std::vector<std::string> strays = {".config.json.tmp-Ab3xYz", ".config.json.tmp-000000"};
  const std::vector<std::string> kept = {".config.json.tmp-toolong", ".other.json.tmp-Ab3xYz",
                                         "config.json.tmp-Ab3xYz"};
  for (const auto& name : strays) writeFile(dir / name, "{\"node_token\":\"lost\"}");
  for (const auto& name : kept) writeFile(dir / name, "x");
  // This name fits the pattern, but it is a directory and must be left alone.
  fs::create_directory(dir / ".config.json.tmp-Dir000");
  ASSERT_TRUE(saveCfg(configPath(""), {"u", "t", "n", true, "30s"}).has_value());
  for (const auto& name : strays) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / ".config.json.tmp-Dir000"));
  // One config.json, the three kept files and the directory: five entries, so the save's own
  // temporary file is gone as well.
  EXPECT_EQ(entriesIn(dir), 1 + kept.size() + 1);
}

}  // namespace
}  // namespace tideloom::cli
