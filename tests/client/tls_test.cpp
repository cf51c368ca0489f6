// https: certificates are always checked, against the system store or the authority that
// SSL_CERT_FILE / SSL_CERT_DIR name.
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "client/client.hpp"
#include "fixtures/fixture_server.hpp"

namespace tideloom::client {
namespace {

using testing::FixtureServer;
using testing::Reply;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets or clears an environment variable for the life of the guard.
class EnvGuard {
 public:
  // The old value is copied into a string, because the pointer from getenv may no longer be valid
  // once the variable changes. A value of nullopt clears the variable.
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was not set before is removed again, not left behind as an empty string.
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

class ClientTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("tideloom-tls-" + std::to_string(::getpid()));
    // The certificate gets a subdirectory to itself because that directory serves as SSL_CERT_DIR,
    // where OpenSSL finds certificates through the hash-named links that rehash creates. The key
    // stays outside it.
    fs::create_directories(dir_ / "certs");
    cert_ = (dir_ / "certs" / "cert.pem").string();
    key_ = (dir_ / "key.pem").string();
    // A self-signed certificate for 127.0.0.1 only, made fresh for the test.
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key_ + "' -out '" + cert_ + "' >/dev/null 2>&1 && openssl rehash '" + (dir_ / "certs").string() +
        "' >/dev/null 2>&1";
    // Skipping here also skips the test body, while TearDown still runs and removes the directory.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl command line not available";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string cert_;
  std::string key_;
};

TEST_F(ClientTlsTest, CertificatesAreVerified) {
  FixtureServer server(FixtureServer::Tls{cert_, key_});
  ASSERT_TRUE(server.url().starts_with("https://"));
  server.on("GET", "/api/node/me", Reply::of(200, R"({"name":"tls"})"));
  server.on("GET", "/file", Reply::generated(1000));
  // The same server under a name the certificate does not carry: the authority is accepted, but
  // the host check must still fail.
  const std::string localhost = "https://localhost:" + std::to_string(server.port());
  struct Case {
    std::string name;
    // nullopt clears the variable, so settings of the surrounding environment cannot change a
    // row's outcome.
    std::optional<std::string> certFile, certDir;
    std::string base;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"unknown authority", std::nullopt, std::nullopt, server.url(), false},
      {"SSL_CERT_FILE", cert_, std::nullopt, server.url(), true},
      {"SSL_CERT_DIR", std::nullopt, (dir_ / "certs").string(), server.url(), true},
      {"name not in the certificate", cert_, std::nullopt, localhost, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Both guards come before the client and outlive its calls, so the row's settings hold from
    // its creation to the last transfer.
    EnvGuard file("SSL_CERT_FILE", tc.certFile);
    EnvGuard dir("SSL_CERT_DIR", tc.certDir);
    auto c = makeClient(tc.base, "tok", 10s);
    auto me = c.me();
    ASSERT_EQ(me.has_value(), tc.ok) << (me ? "" : me.error().message);
    auto d = c.download(tc.base + "/file");
    ASSERT_EQ(d.has_value(), tc.ok) << (d ? "" : d.error().message);
    if (tc.ok) {
      EXPECT_EQ(me->name, "tls");
      EXPECT_EQ(d->bytes, 1000);
    } else {
      EXPECT_TRUE(me.error().message.starts_with("GET " + tc.base + "/api/node/me: ")) << me.error().message;
      // Tells a failed TLS check from other transport errors, such as a refused connection.
      EXPECT_NE(me.error().message.find("SSL"), std::string::npos) << me.error().message;
    }
  }
}

}  // namespace
}  // namespace tideloom::client
