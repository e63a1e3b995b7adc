/*
 * Exercises three start-up steps as plain function calls: reading arguments over an environment
 * lookup, turning the parsed options into control settings plus console text, and choosing the
 * settings folder. Environment values come from in-memory maps or struct fields, so results don't
 * depend on the machine's own variables. The control test feeds parse_startup's result into
 * configure_control and passes each its own environment. The folder test reuses one input struct
 * and one real temporary folder, so its steps build on each other and must stay in order.
 */
#include "app/startup.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/app_dirs.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::startup_test {
namespace {

namespace fs = std::filesystem;

// The returned lookup owns the map, so it can be called after the argument is gone. An unknown
// name gives nullopt, which keeps an unset variable distinct from one that is set.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Startup, ControlPortValues) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
  };
  // The accepted range is that of uint16_t, with at most one leading plus. Length counts as well
  // as value: "0009" gives 9, while the nine characters of "000000001" are refused although they
  // spell 1.
  const Case cases[] = {{"0", 0},     {"+8080", 8080},       {"65535", 65535},      {"65536", std::nullopt},
                        {"-1", std::nullopt}, {"", std::nullopt}, {" 1", std::nullopt}, {"++1", std::nullopt},
                        {"0009", 9},  {"000000001", std::nullopt}};
  // Port 0 is a present value here, not the same as nullopt, so the comparison is between
  // optionals. The text is printed to show which row failed.
  for (const Case& c : cases) EXPECT_EQ(parse_control_port(c.text), c.port) << c.text;
}

TEST(Startup, CommandLineWalk) {
  const auto env = env_of({{"QUORVANE_CONTROL_PORT", "9000"}, {"QUORVANE_AUTOMATION_READ_ROOT", "/env/in"}});
  using Args = std::vector<std::string>;
  {
    // "--control-token" swallows "--safe-gpu", so the flag is not set. "-psn_0_1" comes before
    // "-psn" yet is not the one reported, so it is passed over as neither a file nor an unknown
    // option. A lone "-" counts as a file.
    StartupOptions o = parse_startup(Args{"a.png", "--control-token", "--safe-gpu", "-psn_0_1", "-psn", "-psn_",
                                          "--control=9000", "-", "--automation-read-root", "/cli/in", "--headless"},
                                     env);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.control_port, 9000);                  // from the environment
    EXPECT_EQ(o.control_token, "--safe-gpu");         // a value is taken whatever it looks like
    EXPECT_FALSE(o.safe_gpu);
    EXPECT_EQ(o.files, (Args{"a.png", "-"}));
    EXPECT_EQ(o.unknown_option, "-psn");  // the first of the unknown options, never a file
    EXPECT_EQ(o.automation_read_root, "/cli/in");
    EXPECT_FALSE(o.invalid_control);
  }
  {
    StartupOptions o = parse_startup(Args{"--control", "abc"}, env);  // a bad value clears the environment's
    EXPECT_FALSE(o.control_port);
    EXPECT_EQ(o.invalid_control, "abc");
  }
  {
    StartupOptions o = parse_startup(Args{"--control"}, env);
    // An option with nothing after it still sets invalid_control, so the mistake can be told apart
    // from not using the option.
    EXPECT_EQ(o.invalid_control, "");
    // The valid second value must also clear the error left by "x", or a corrected command line
    // would still be reported as bad.
    StartupOptions last = parse_startup(Args{"--control", "x", "--control", "0"}, env);
    EXPECT_EQ(last.control_port, 0);  // the last one wins
    EXPECT_FALSE(last.invalid_control);
  }
  {
    StartupOptions o = parse_startup(Args{"--control", "1", "--version", "--control", "bad"}, env);
    EXPECT_TRUE(o.version);
    EXPECT_FALSE(o.invalid_control);  // nothing after --version is looked at
    StartupOptions help = parse_startup(Args{"a.png", "--help", "--bogus"}, env);
    EXPECT_TRUE(help.help);
    EXPECT_FALSE(help.unknown_option);  // nor after --help
    // Without the "--", the first of these would set help and the second would be an unknown
    // option.
    StartupOptions ended = parse_startup(Args{"--headless", "--", "--help", "-x.png"}, env);
    EXPECT_FALSE(ended.help);
    EXPECT_FALSE(ended.unknown_option);
    EXPECT_EQ(ended.files, (Args{"--help", "-x.png"}));  // after "--" every argument is a file
    StartupOptions root = parse_startup(Args{"--automation-read-root"}, env);
    EXPECT_FALSE(root.automation_read_root);  // a last option discards the environment's value
  }
}

TEST(Startup, ControlConfigurationLines) {
  test::TempDir dir;
  fs::create_directories(dir.path / "in");
  const std::string token(64, 'b');
  // Options are parsed with no environment, so variables reach these cases only through
  // configure_control's second argument.
  auto options = [&](std::vector<std::string> args) { return parse_startup(args, env_of({})); };

  // A token alone doesn't turn control on; without a port there are no settings.
  EXPECT_FALSE(configure_control(options({}), env_of({{"QUORVANE_CONTROL_TOKEN", token}})).settings);

  // Port 0 still counts as asking for control. The generated token can't be known beforehand, so
  // the expected line is built from the returned settings.
  ControlSetup generated = configure_control(options({"--control", "0"}), env_of({}));
  ASSERT_TRUE(generated.settings);
  EXPECT_EQ(generated.console, "quorvane: control token: " + generated.settings->token + "\n");

  // The read root is the folder made above. A supplied token is acknowledged but not echoed,
  // unlike a generated one.
  ControlSetup supplied =
      configure_control(options({"--control", "0", "--automation-read-root", dir / "in"}), env_of({{"QUORVANE_CONTROL_TOKEN", token}}));
  ASSERT_TRUE(supplied.settings);
  EXPECT_EQ(supplied.console, "quorvane: using supplied control token\n");
  EXPECT_TRUE(supplied.settings->workspace.read_root);

  ControlSetup file = configure_control(options({"--control", "0", "--control-token-file", dir / "t"}), env_of({}));
  ASSERT_TRUE(file.settings);
  EXPECT_EQ(file.console, "quorvane: control token file: " + (dir / "t") + "\n");

  // The conflict is found across sources: the token comes from the command line and the file from
  // the environment.
  ControlSetup both = configure_control(options({"--control", "0", "--control-token", token}),
                                        env_of({{"QUORVANE_CONTROL_TOKEN_FILE", dir / "t"}}));
  EXPECT_FALSE(both.settings);
  EXPECT_EQ(both.console,
            "quorvane: cannot configure control authentication: use either a control token or a control token file, "
            "not both\n");

  // The token is settled before the read root is judged, so the console holds both lines even
  // though no settings come back.
  ControlSetup bad_root =
      configure_control(options({"--control", "0", "--control-token", token, "--automation-read-root", ""}), env_of({}));
  EXPECT_FALSE(bad_root.settings);
  EXPECT_EQ(bad_root.console,
            "quorvane: using supplied control token\nquorvane: cannot configure automation workspace: automation read "
            "root is empty\n");
}

TEST(ConfigDir, OverrideXdgAndGuardedPortableMode) {
  test::TempDir dir;
  const fs::path exe = dir.path / "bin";
  fs::create_directories(exe);
  ConfigDirInputs in;
  in.exe_dir = exe.string();
  in.home = "/home/u";
  in.pid = 42;

  // Only the home folder is given, so the result is the platform default under .config.
  ConfigDir c = resolve_config_dir(in);
  EXPECT_EQ(c.dir, "/home/u/.config/VESKA");
  EXPECT_EQ(c.source, ConfigDirSource::Platform);
  EXPECT_FALSE(fs::exists(exe / "VESKA-Data"));  // no marker: an installed editor never goes portable

  in.xdg_config_home = "relative/x";  // ignored: not absolute
  EXPECT_EQ(resolve_config_dir(in).dir, "/home/u/.config/VESKA");
  in.xdg_config_home = "/xdg";
  EXPECT_EQ(resolve_config_dir(in).dir, "/xdg/VESKA");

  in.override_dir = "";
  EXPECT_EQ(resolve_config_dir(in).source, ConfigDirSource::Platform);
  in.override_dir = (dir.path / "missing").string();
  c = resolve_config_dir(in);
  EXPECT_EQ(c.dir, in.override_dir);
  EXPECT_EQ(c.source, ConfigDirSource::Override);
  EXPECT_FALSE(fs::exists(dir.path / "missing"));  // used as given, nothing created
  // An override wins over the other sources, so it has to go before the portable cases below can
  // show anything.
  in.override_dir.reset();

  fs::create_directories(exe / "portable.txt");  // a folder is no marker
  EXPECT_EQ(resolve_config_dir(in).source, ConfigDirSource::Platform);
  // The temporary stream creates the marker and closes it at the end of the statement. Mode 0700
  // then takes write access from group and others, which the portable case needs.
  std::ofstream(exe / "VESKA.portable") << "";
  ::chmod(exe.c_str(), 0700);
  c = resolve_config_dir(in);
  EXPECT_EQ(c.source, ConfigDirSource::Portable);
  EXPECT_EQ(c.dir, (exe / "VESKA-Data").string());
  EXPECT_TRUE(fs::is_empty(exe / "VESKA-Data"));  // the write test leaves nothing behind

  // A folder other users can write is no place for settings: portable mode is given up with a notice.
  ::chmod(exe.c_str(), 0777);
  // The marker and VESKA-Data both still exist, so the folder's new mode alone causes the change
  // of source.
  c = resolve_config_dir(in);
  EXPECT_EQ(c.source, ConfigDirSource::Platform);
  EXPECT_EQ(c.dir, "/xdg/VESKA");
  // The notice names the marker that was found, the data folder that was refused and the folder
  // used instead, here the one under /xdg set earlier.
  EXPECT_EQ(c.notice, "portable mode (" + (exe / "VESKA.portable").string() + " found) but " +
                          (exe / "VESKA-Data").string() +
                          " isn't writable (other users can write to the folder); settings are kept in /xdg/VESKA "
                          "instead");
  // With neither variable left there is no platform folder to fall back on, so dir is empty and
  // the notice has to say so.
  in.xdg_config_home.reset();
  in.home.reset();
  c = resolve_config_dir(in);
  EXPECT_FALSE(c.dir);
  EXPECT_TRUE(c.notice->ends_with("settings are kept in nowhere (no user folder found) instead"));
}

}  // namespace
}  // namespace qv::app::startup_test
