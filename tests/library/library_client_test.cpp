// The library service's client against a loopback server that records every
// request byte for byte and answers as each test tells it.
#include "library/library_client.hpp"

#include "config/app_config.hpp"
#include "support/app_tasks.hpp"
#include "support/recording_shell.hpp"
#include "support/temp_dir.hpp"
#include "auth/token_states.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vd::library {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::string_literals;
using http::test::SeenRequest;
using http::test::TestServer;

using Call = std::function<asio::awaitable<Result<std::string>>(App&)>;

// Owns the payload for as long as the request runs.
asio::awaitable<Result<std::string>> family(App& app, revit::RfaParsePayload payload) {
  // Awaiting here, rather than handing back create_family's awaitable, keeps this coroutine's
  // frame and the by-value payload in it alive until the request has finished. A plain forwarding
  // function would destroy its parameter on return, before the work had run.
  co_return co_await create_family(app, payload);
}

// The slash in the space id and the blank in the file id are there to show path encoding: the
// tests expect "space%2F1" and "family%201" in the request target. Passing no info gives the
// payload that must be refused, and the catalog id stays unset unless a test names one.
revit::RfaParsePayload family_payload(std::optional<revit::FamilyInfo> info,
                                      std::optional<std::string> type_catalog = std::nullopt) {
  revit::RfaParsePayload payload;
  payload.space_id = "space/1";
  payload.job_id = "job-1";
  payload.file_id = "family 1";
  payload.type_catalog_file_id = std::move(type_catalog);
  payload.completed = true;
  payload.success = true;
  payload.family_info = std::move(info);
  return payload;
}

// One type with one parameter group is enough to show the nesting in the JSON. "Note" has no value
// on purpose, so the expected text must carry it as "value":null instead of dropping it.
revit::FamilyInfo doors() {
  revit::FamilyInfo info;
  info.category = "Doors";
  info.revit_version = "2024";
  info.types = {{"900 x 2100", {{"Dimensions", {{"Width", "900"}, {"Note", std::nullopt}}}}}};
  return info;
}

// Image files as the add-in leaves them: a signature and bytes that look
// like multipart syntax, so that a body copied wrongly shows.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\r\n--x\r\n\xff"s;
// The s suffix keeps the bytes after the embedded NUL. Built from a plain char pointer, the string
// would end after its first four bytes.
const std::string kJpeg = "\xff\xd8\xff\xe0\0\x10JFIF\r\n"s;
// Ends in two line breaks, the same sequence that separates a part's headers from its value, so
// code that searches for the wrong occurrence would cut the body short.
const std::string kBmp = "BM\x36\0\0\0\r\n\r\n"s;
// Used in two ways: as the image given for a material it must be sent unchanged, while as a
// family's preview file it must be left out.
const std::string kWebp = "RIFF\x1a\0\0\0WEBPVP8L"s;

// One expected form part. Text parts leave file_name unset; the expected image and preview parts
// set it to "_", whatever the file on disk was called.
struct Part {
  std::string name;
  std::optional<std::string> file_name;  // set on byte parts
  std::string value;
};

// The body the service should get for `parts`, written out by hand.
std::string multipart_body(const std::string& boundary, const std::vector<Part>& parts) {
  // For boundary B and the single part category=Sheets this gives "--B", the Content-Disposition
  // line, an empty line, "Sheets" and then "--B--", each ended by CRLF. No part carries a
  // Content-Type line, and the order of the vector is the order in the body, so both are fixed by
  // the comparison.
  std::string body;
  for (const Part& part : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.file_name) body += "; filename=\"" + *part.file_name + "\"";
    body += "\r\n\r\n" + part.value + "\r\n";
  }
  // The closing delimiter differs from the others by the two dashes after the boundary. It is
  // written even for an empty list of parts.
  return body + "--" + boundary + "--\r\n";
}

// Compares names exactly, including case, and returns the first match. A header that is absent
// comes back as "(none)", so a comparison fails with a readable text instead of needing a check of
// its own.
std::string header(const SeenRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return "(none)";
}

// Each test gets its own server, folder, shell and app. The members depend on each other in their
// order of declaration, which is the order C++ builds them in: the config needs the server's
// address, and the app needs the shell and the config.
class LibraryClient : public ::testing::Test {
 protected:
  // The token states are set up on the app before the access token is fetched and filled. Tests
  // that need another token overwrite it afterwards.
  void SetUp() override {
    auth::manage_token_states(*app_);
    app_->state<auth::AccessTokenState>().token = "token-1";
  }
  // GoogleTest runs this before the fixture's members are destroyed, so the app shuts down while
  // the server, the shell and the config still exist.
  void TearDown() override { app_->shutdown(); }

  // Static, so it can initialise config_ while the fixture is still being built, and so a test can
  // make a second config for another address.
  static AppConfig config_for(const std::string& base) {
    AppConfig config;
    config.api.library = base;
    return config;
  }

  // Lets a test body, which is no coroutine, call the client like an ordinary function: the task
  // is moved into the runner and its Result comes back once it is done.
  template <typename T>
  Result<T> run(asio::awaitable<Result<T>> task) {
    return test::run_task(*app_, std::move(task));
  }

  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / name;
    test::write_bytes(path, bytes);
    return path;
  }

  TestServer server_;
  test::TempDir dir_;
  test::RecordingShell shell_;
  // Must stay below server_, because its initialiser asks that member for the address.
  AppConfig config_ = config_for(server_.url(""));
  // Declared last, so it is built after the members it uses and its handle is released before they
  // are destroyed.
  AppHandle app_ = std::make_shared<App>(shell_, config_);
};

// Runs a table of calls, one request per entry, and compares each recorded request with a target
// and a body written out independently of the client. Optional values that are unset must leave no
// part behind, not an empty one.
TEST_F(LibraryClient, EachRecordGoesToItsAddressAsExactlyTheseParts) {
  const std::string png = file("view.png", kPng).string();
  const std::string jpeg = file("preview.jpg", kJpeg).string();
  const std::string bmp = file("view.bmp", kBmp).string();
  revit::FamilyInfo full = doors();
  // Only the first view may be sent. The second path names a file that is never created, so an
  // attempt to read it would fail the call instead of passing unnoticed.
  full.images = {{png}, {dir_.path() / "second view is not sent.png"}};
  full.preview_filepath = jpeg;
  revit::FamilyInfo bmp_view = doors();
  bmp_view.images = {{bmp}};
  // Pictures the service does not take are left out, the record goes.
  revit::FamilyInfo foreign_views = doors();
  foreign_views.images = {{file("view.gif", "GIF89a\x01\0\x01\0").string()}};
  foreign_views.preview_filepath = file("preview.webp", kWebp).string();
  // An empty preview must not fail the record or take the usable view with it: the expected parts
  // still hold the image and just lack the preview.
  revit::FamilyInfo odd_preview = doors();
  odd_preview.images = {{png}};
  odd_preview.preview_filepath = file("empty.png", "").string();
  // Spelled out by hand to pin the key order, the null for an absent value and the empty lists.
  // The cases with pictures use to_json for the expected text instead, so they only show that the
  // part equals that function's result.
  const std::string doors_json =
      R"({"category":"Doors","revit_version":"2024","preview_filepath":null,"images":[],"types":[{"name":)"
      R"("900 x 2100","parameter_groups":[{"name":"Dimensions","parameters":[{"name":"Width","value":"900"},)"
      R"({"name":"Note","value":null}]}]}],"parameter_groups":[]})";

  // Here file_id is the result the caller must get, which is the id it passed in, and parts is the
  // complete expected body in order.
  struct Case {
    const char* name;
    Call call;
    std::string target;
    std::string file_id;
    std::vector<Part> parts;
  };
  // The ids "lib/1" and "file 1?" become "lib%2F1" and "file%201%3F". Left as they are, the slash
  // would add a path segment and the question mark would start a query.
  const std::string pdf = "/libraries/lib%2F1/files/file%201%3F/pdf";
  const std::string project = "/libraries/lib%2F1/files/file%201%3F/revitproject";
  // For families the payload's space id takes the place that the library id has in the other
  // targets.
  const std::string family_target = "/libraries/space%2F1/files/family%201/revitfamily";
  const Case cases[] = {
      {"pdf without image",
       [](App& a) {
         return create_pdf_file(a, {"lib/1", "file 1?", "Sheets", std::nullopt});
       },
       pdf,
       "file 1?",
       {{"category", {}, "Sheets"}}},
      {"pdf with image",
       [](App& a) {
         return create_pdf_file(a, {"lib/1", "file 1?", "Sheets", kPng});
       },
       pdf,
       "file 1?",
       {{"category", {}, "Sheets"}, {"image", "_", kPng}}},
      {"project without image or version",
       [](App& a) {
         return create_project(a, {"lib/1", "file 1?", "Models", std::nullopt, std::nullopt});
       },
       project,
       "file 1?",
       {{"category", {}, "Models"}}},
      {"project with both",
       [](App& a) {
         // The version is given before the image here, but the expected body has the image before
         // revitVersion. The body follows its own fixed order, not that of the arguments.
         return create_project(a, {"lib/1", "file 1?", "Models", "2025", kPng});
       },
       project,
       "file 1?",
       {{"category", {}, "Models"}, {"image", "_", kPng}, {"revitVersion", {}, "2025"}}},
      {"project with version only",
       [](App& a) {
         return create_project(a, {"lib/1", "file 1?", "Models", "2025", std::nullopt});
       },
       project,
       "file 1?",
       {{"category", {}, "Models"}, {"revitVersion", {}, "2025"}}},
      {"template without version",
       [](App& a) {
         return create_template_file(a, {"lib", "t1", "Templates", std::nullopt});
       },
       "/libraries/lib/files/t1/revittemplate",
       "t1",
       {{"category", {}, "Templates"}}},
      {"template with version",
       [](App& a) {
         return create_template_file(a, {"lib", "t1", "Templates", "2023"});
       },
       "/libraries/lib/files/t1/revittemplate",
       "t1",
       {{"category", {}, "Templates"}, {"revitVersion", {}, "2023"}}},
      {"material without image",
       [](App& a) {
         return create_material_file(a, {"lib", "m1", "Wood", std::nullopt});
       },
       "/libraries/lib/files/m1/material",
       "m1",
       {{"category", {}, "Wood"}}},
      {"material with image",
       [](App& a) {
         return create_material_file(a, {"lib", "m1", "Wood", kWebp});
       },
       "/libraries/lib/files/m1/material",
       "m1",
       {{"category", {}, "Wood"}, {"image", "_", kWebp}}},
      {"family without views or catalog",
       [](App& a) { return family(a, family_payload(doors())); },
       family_target,
       "family 1",
       {{"parameters", {}, doors_json}, {"category", {}, "Doors"}, {"revitVersion", {}, "2024"}}},
      {"family with catalog only",
       [](App& a) { return family(a, family_payload(doors(), "catalog 1")); },
       family_target,
       "family 1",
       {{"parameters", {}, doors_json},
        {"category", {}, "Doors"},
        {"revitVersion", {}, "2024"},
        {"typeCatalogFileId", {}, "catalog 1"}}},
      {"family with everything",
       [full](App& a) { return family(a, family_payload(full, "catalog 1")); },
       family_target,
       "family 1",
       {{"parameters", {}, revit::to_json(full)},
        {"category", {}, "Doors"},
        {"revitVersion", {}, "2024"},
        {"typeCatalogFileId", {}, "catalog 1"},
        {"image", "_", kPng},
        {"preview", "_", kJpeg}}},
      {"family with a bitmap view",
       [bmp_view](App& a) { return family(a, family_payload(bmp_view)); },
       family_target,
       "family 1",
       {{"parameters", {}, revit::to_json(bmp_view)},
        {"category", {}, "Doors"},
        {"revitVersion", {}, "2024"},
        {"image", "_", kBmp}}},
      {"family whose pictures are in formats the service does not take",
       [foreign_views](App& a) { return family(a, family_payload(foreign_views)); },
       family_target,
       "family 1",
       {{"parameters", {}, revit::to_json(foreign_views)}, {"category", {}, "Doors"}, {"revitVersion", {}, "2024"}}},
      {"family whose preview is empty",
       [odd_preview](App& a) { return family(a, family_payload(odd_preview)); },
       family_target,
       "family 1",
       {{"parameters", {}, revit::to_json(odd_preview)},
        {"category", {}, "Doors"},
        {"revitVersion", {}, "2024"},
        {"image", "_", kPng}}},
  };

  // The id in this answer differs from every id the cases expect, so a client that returned the
  // service's id instead of the caller's would fail.
  server_.reply("/libraries/", 201, R"({"id":"ignored"})");
  // The server's record grows over the whole loop, so after the n-th case it must hold exactly n
  // requests. A repeated or a missing request shows up in the case that caused it.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = run(c.call(*app_));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(*created, c.file_id);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), ++seen);
    // Refers into the local copy made above, so it stays valid until the end of this iteration.
    const SeenRequest& request = requests.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(header(request, "Authorization"), "Bearer token-1");
    const std::string content_type = header(request, "Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
    // The boundary is taken from the request itself, so the test depends on no particular value.
    // Everything after the prefix counts as the boundary, which means a further parameter in the
    // header would make the bodies differ.
    EXPECT_EQ(request.body, multipart_body(content_type.substr(prefix.size()), c.parts));
    // Looks at the bytes on the wire: the body must follow the empty line directly. Chunked
    // transfer would put size lines between and after the data and fail here.
    EXPECT_TRUE(request.raw.ends_with("\r\n\r\n" + request.body)) << "the body arrives as it was built";
  }
}

// Checks both sides of the upper limit, 299 and 300, and that a failed create call reports the
// same text twice: as its error and as one line on standard output. A successful call prints
// nothing.
TEST_F(LibraryClient, AnyStatusOutside200To299FailsWithTheKindsTextWhichIsAlsoPrinted) {
  struct Case {
    const char* name;
    Call call;
    unsigned status;
    std::optional<std::string> failure;  // none: success
  };
  auto pdf = [](App& a) { return create_pdf_file(a, {"l", "f", "c", kPng}); };
  auto project = [](App& a) { return create_project(a, {"l", "f", "c", "2024", std::nullopt}); };
  // The text is made of the kind, the status number and its standard phrase, as in "Failed to
  // create project: 409 Conflict". 599 has no such phrase and gets "<unknown status code>". The
  // service's own "already there" must not appear, since the texts are compared in full.
  const Case cases[] = {
      {"pdf 200", pdf, 200, std::nullopt},
      {"pdf 299", pdf, 299, std::nullopt},
      {"pdf 300", pdf, 300, "Failed to create pdf file: 300 Multiple Choices"},
      {"pdf 404", pdf, 404, "Failed to create pdf file: 404 Not Found"},
      {"pdf 409", pdf, 409, "Failed to create pdf file: 409 Conflict"},
      {"project 409", project, 409, "Failed to create project: 409 Conflict"},
      {"project 599", project, 599, "Failed to create project: 599 <unknown status code>"},
      {"template 409",
       [](App& a) {
         return create_template_file(a, {"l", "f", "c", std::nullopt});
       },
       409, "Failed to create template file: 409 Conflict"},
      {"material 409",
       [](App& a) {
         return create_material_file(a, {"l", "f", "c", kWebp});
       },
       409, "Failed to create material file: 409 Conflict"},
      {"family 409", [](App& a) { return family(a, family_payload(doors())); }, 409,
       "Failed to create family: 409 Conflict"},
      {"family 500", [](App& a) { return family(a, family_payload(doors())); }, 500,
       "Failed to create family: 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reply("/libraries/", c.status, R"({"error":"already there"})");
    // Capturing starts just before the call and ends just after it, ahead of the assertions. An
    // assertion that left the loop in between would leave the capture open, and GoogleTest allows
    // only one at a time.
    testing::internal::CaptureStdout();
    auto created = run(c.call(*app_));
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.failure) {
      ASSERT_FALSE(created);
      EXPECT_EQ(created.error(), *c.failure);
      EXPECT_EQ(printed, *c.failure + "\n");
    } else {
      ASSERT_TRUE(created) << created.error();
      EXPECT_EQ(*created, "f");
      EXPECT_EQ(printed, "");
    }
  }
}

// The body alone decides: an array sent with status 500 gives a list, while an object sent with
// status 200 is an error. One bad entry fails the whole list, and the position in the message
// counts from 0, so "file 1" is the second entry.
TEST_F(LibraryClient, TheJobsFileListIsReadStrictlyWhateverTheStatus) {
  struct Case {
    const char* name;
    unsigned status;
    std::string body;
    std::string content_type;
    // The files as "id name uri" lines, or the error text.
    Result<std::vector<std::string>> expected;
  };
  using Files = std::vector<std::string>;
  // A repeated key is an error for the keys that are read, but the ignored "x" may occur twice.
  // Sizes go up to 18446744073709551615, the largest 64-bit value; one more is refused. A null
  // size means no size, whereas a null file_id is an error.
  const Case cases[] = {
      {"empty list", 200, "[]", "application/json", Files{}},
      {"two files in order, other keys ignored", 200,
       R"([{"file_id":"b","extra":{"x":[1,2]},"file_name":"B.rfa","blob_sas_uri":"https://blob/b?sig=1","x":1,"x":2},)"
       R"( {"blob_sas_uri":"https://blob/a?sig=2","file_name":"A.pdf","file_id":"a"}])",
       "application/json", Files{"b B.rfa https://blob/b?sig=1", "a A.pdf https://blob/a?sig=2"}},
      {"an array is used even from an error status", 500, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u"}])",
       "application/json", Files{"a A u"}},
      {"duplicate key", 200, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u","file_id":"b"}])",
       "application/json", err(R"(Failed to parse response: duplicate key "file_id")")},
      {"missing key", 200, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u"},{"file_id":"b","file_name":"B"}])",
       "application/json", err("Failed to parse response: missing field `blob_sas_uri` in file 1")},
      {"value not a string", 200, R"([{"file_id":"a","file_name":7,"blob_sas_uri":"u"}])", "application/json",
       err("Failed to parse response: field `file_name` is not a string in file 0")},
      {"null value", 200, R"([{"file_id":null,"file_name":"A","blob_sas_uri":"u"}])", "application/json",
       err("Failed to parse response: field `file_id` is not a string in file 0")},
      {"element not an object", 200, R"(["a"])", "application/json",
       err("Failed to parse response: expected an object in file 0")},
      {"object instead of array", 200, R"({"files":[]})", "application/json",
       err("Failed to parse response: expected an array of files")},
      {"a listed size is kept, a null one is none", 200,
       R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u","file_size":18446744073709551615},)"
       R"( {"file_id":"b","file_name":"B","blob_sas_uri":"v","file_size":0},)"
       R"( {"file_id":"c","file_name":"C","blob_sas_uri":"w","file_size":null}])",
       "application/json", Files{"a A u 18446744073709551615", "b B v 0", "c C w"}},
      {"size given twice", 200, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u","file_size":1,"file_size":9}])",
       "application/json", err(R"(Failed to parse response: duplicate key "file_size")")},
      {"negative size", 200, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u","file_size":-1}])",
       "application/json", err("Failed to parse response: field `file_size` is not a byte count in file 0")},
      {"fractional size", 200, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u","file_size":1.5}])",
       "application/json", err("Failed to parse response: field `file_size` is not a byte count in file 0")},
      {"size as text", 200, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u","file_size":"12"}])",
       "application/json", err("Failed to parse response: field `file_size` is not a byte count in file 0")},
      {"size past 64 bits", 200, R"([{"file_id":"a","file_name":"A","blob_sas_uri":"u","file_size":18446744073709551616}])",
       "application/json", err("Failed to parse response: field `file_size` is not a byte count in file 0")},
      {"empty body", 200, "", "application/json", err("Failed to parse response: ")},
      {"HTML error page", 500, "<html><body>Internal Server Error</body></html>", "text/html",
       err("Failed to parse response: ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reply("/libraries/", c.status, c.body, c.content_type);
    auto files = run(get_job_files(*app_, "lib/1", "job 1"));
    if (c.expected) {
      ASSERT_TRUE(files) << files.error();
      // Each file is flattened to one line, so a mismatch prints readably. The size is added only
      // when present, which keeps a size of 0 ("b B v 0") apart from no size ("c C w").
      std::vector<std::string> lines;
      for (const auto& f : *files)
        lines.push_back(f.file_id + " " + f.file_name + " " + f.blob_sas_uri +
                        (f.file_size ? " " + std::to_string(*f.file_size) : ""));
      EXPECT_EQ(lines, *c.expected);
    } else {
      ASSERT_FALSE(files);
      // Parser texts after the fixed prefix are the JSON reader's own.
      if (c.expected.error().ends_with(": ")) {
        EXPECT_TRUE(files.error().starts_with(c.expected.error())) << files.error();
        // Besides the fixed prefix there must be some reason from the reader, so the bare prefix
        // is not enough.
        EXPECT_GT(files.error().size(), c.expected.error().size());
      } else {
        EXPECT_EQ(files.error(), c.expected.error());
      }
    }
  }

  const auto requests = server_.requests();
  // One request per case, the ones answered with status 500 included, so the list call does not
  // try again.
  ASSERT_EQ(requests.size(), std::size(cases));
  // The call has the same arguments in every case, so looking at the first request is enough for
  // its form.
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/libraries/lib%2F1/jobs/job%201/files");
  EXPECT_EQ(header(requests[0], "Authorization"), "Bearer token-1");
  EXPECT_TRUE(requests[0].body.empty());
  // The request ends with the empty line after its headers, so no bytes follow where a body would
  // be.
  EXPECT_TRUE(requests[0].raw.ends_with("\r\n\r\n")) << requests[0].raw;
}

// Both kinds of call must report a failed connection with the same prefix, followed by some reason
// whose wording is left open.
TEST_F(LibraryClient, NoAnswerFailsWithTheTransportsText) {
  // A port that was free a moment ago and has no listener now.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which asks the system to pick a free one. After the
  // bind, getsockname reads back which port it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(s);
  AppConfig config = config_for("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  // The fixture's app is configured for the running server, so this test needs an app of its own,
  // with its own token states and its own shutdown at the end.
  App app(shell_, config);
  auth::manage_token_states(app);

  const std::string prefix = "Failed to send request: ";
  auto files = test::run_task(app, get_job_files(app, "l", "j"));
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().starts_with(prefix)) << files.error();
  EXPECT_GT(files.error().size(), prefix.size());
  // Unlike a refusal by status, a request that got no answer is not printed; the caller only gets
  // the error.
  testing::internal::CaptureStdout();
  auto created = test::run_task(app, create_material_file(app, {"l", "f", "c", std::nullopt}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().starts_with(prefix)) << created.error();
  app.shutdown();
}

TEST_F(LibraryClient, AnEmptyTokenGoesOutAsABareBearer) {
  // An empty token is no reason to hold the request back: it goes out with the scheme and the
  // blank after it. The raw bytes are searched because that trailing blank is the point, and a
  // parsed header value need not keep it.
  app_->state<auth::AccessTokenState>().token.clear();
  // One answer serves both calls: the list call needs an array in the body, and the create call
  // only needs a status from 200 to 299.
  server_.reply("/libraries/", 200, "[]");
  ASSERT_TRUE(run(get_job_files(*app_, "l", "j")));
  ASSERT_TRUE(run(create_template_file(*app_, {"l", "f", "c", std::nullopt})));
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests)
    EXPECT_NE(request.raw.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << request.raw;
}

TEST_F(LibraryClient, ATokenThatWouldBreakTheHeaderFailsEveryRequestBeforeItIsSent) {
  // The line break would end the Authorization header early and turn the rest of the token into a
  // header of its own.
  app_->state<auth::AccessTokenState>().token = "secret-token\r\nX-Injected: 1";
  const Call calls[] = {
      [](App& a) -> asio::awaitable<Result<std::string>> {
        // The list call has another result type than the create calls, so it is wrapped to fit the
        // table: an error passes through unchanged, and a list becomes a fixed word.
        auto files = co_await get_job_files(a, "l", "j");
        if (!files) co_return err(files.error());
        co_return "listed";
      },
      [](App& a) {
        return create_pdf_file(a, {"l", "f", "c", std::nullopt});
      },
      [](App& a) {
        return create_project(a, {"l", "f", "c", std::nullopt, std::nullopt});
      },
      [](App& a) {
        return create_template_file(a, {"l", "f", "c", std::nullopt});
      },
      [](App& a) {
        return create_material_file(a, {"l", "f", "c", std::nullopt});
      },
      [](App& a) { return family(a, family_payload(doors())); },
  };
  for (const auto& call : calls) {
    auto result = run(call(*app_));
    ASSERT_FALSE(result);
    // Comparing the whole text also makes sure that the message names the header but does not
    // contain the token.
    EXPECT_EQ(result.error(),
              "Failed to create the HTTP client: failed to create header: the value of request header "
              "\"Authorization\" contains a line break or NUL character");
  }
  EXPECT_TRUE(server_.requests().empty());
}

// A picture in a format the service does not take is skipped, but one that cannot be read fails
// the whole record, and so does missing family info. In either case nothing may reach the server.
TEST_F(LibraryClient, AFamilyIsSentOnlyWithItsInfoAndViewFilesThatCanBeRead) {
  const std::string png = file("view.png", kPng).string();
  const std::string jpeg = file("preview.jpg", kJpeg).string();
  const std::string missing = (dir_.path() / "missing.png").string();
  const fs::path oversized = file("huge.png", kPng);
  // The file keeps its valid start and grows to one byte over the limit, so its size is the only
  // thing that can get it refused.
  fs::resize_file(oversized, kMaxViewFileBytes + 1);
  const fs::path fifo = dir_.path() / "fifo.png";
  // Opening a FIFO for reading normally waits for a writer, and here there is none. A client that
  // opened it like a plain file would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto with_views = [](std::vector<std::string> images, std::optional<std::string> preview) {
    revit::FamilyInfo info = doors();
    for (auto& path : images) info.images.push_back({std::move(path)});
    info.preview_filepath = std::move(preview);
    return family_payload(std::move(info));
  };
  const std::string failed = "Failed to read exported revit view file: ";
  const std::string no_such_file = failed + "No such file or directory (os error 2)";
  struct Case {
    const char* name;
    revit::RfaParsePayload payload;
    std::string error;
  };
  // The first view is checked before the preview: with a missing view and a FIFO as preview, the
  // error is the one for the missing file. The reasons after the prefix are compared in full,
  // system error number included.
  const Case cases[] = {
      {"no family info", family_payload(std::nullopt), "Family info is missing"},
      {"first view missing, whatever the preview", with_views({missing, png}, jpeg), no_such_file},
      {"first view missing, preview a FIFO", with_views({missing}, fifo.string()), no_such_file},
      {"preview missing", with_views({png}, missing), no_such_file},
      {"preview a FIFO", with_views({png}, fifo.string()), failed + "Not a regular file"},
      {"view a folder", with_views({dir_.path().string()}, std::nullopt), failed + "Is a directory (os error 21)"},
      {"view too large", with_views({oversized.string()}, std::nullopt), failed + "the file is larger than 32 MiB"},
  };
  // With this answer a request sent by mistake would succeed, and the case would fail at once.
  server_.reply("/libraries/", 201, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = run(family(*app_, c.payload));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), c.error);
  }
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace vd::library
