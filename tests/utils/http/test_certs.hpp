#pragma once
// A throwaway CA and a server certificate it signed for 127.0.0.1 and
// localhost, made fresh for each test run.
#include <string>

namespace vd::http::test {

struct TestPki {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

TestPki make_test_pki();

}  // namespace vd::http::test
