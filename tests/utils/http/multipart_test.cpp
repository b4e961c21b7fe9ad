/*
 * These tests fix the exact bytes that a multipart form encoder writes. Most of them inject a
 * source of known boundaries, so the whole body can be compared as text; the last one uses the
 * default source. A form is filled part by part and then consumed by finish(), which is called on
 * an rvalue and returns the content type together with the body.
 */
#include "utils/http/multipart.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vd::http::MultipartForm;
using namespace std::string_literals;

// Boundaries handed out in turn.
MultipartForm::BoundarySource boundaries(std::vector<std::string> list) {
  // The lambda owns the list and its position, so it must be mutable. at() throws once the list is
  // used up, so a test also fails if the form draws more boundaries than it was given.
  return [list = std::move(list), next = std::size_t{0}]() mutable { return list.at(next++); };
}

TEST(MultipartForm, WritesThePartsInOrderWithNamesFileNamesAndNoContentTypes) {
  MultipartForm form(boundaries({"B0undary"}));
  form.add_text("category", "Doors");
  // The s suffix keeps the whole literal; as a C string it would end at the \x00 and lose the last
  // byte.
  form.add_file("image", "_", "\x89PNG\r\n\x00\xff"s);
  form.add_text("empty", "");
  auto encoded = std::move(form).finish();
  EXPECT_EQ(encoded.content_type, "multipart/form-data; boundary=B0undary");
  EXPECT_EQ(encoded.body,
            "--B0undary\r\n"
            "Content-Disposition: form-data; name=\"category\"\r\n\r\n"
            "Doors\r\n"
            "--B0undary\r\n"
            "Content-Disposition: form-data; name=\"image\"; filename=\"_\"\r\n\r\n"
            "\x89PNG\r\n\x00\xff\r\n"
            "--B0undary\r\n"
            "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
            "\r\n"
            "--B0undary--\r\n"s);

  // With no parts, the closing delimiter is the whole body.
  auto empty = MultipartForm(boundaries({"b"})).finish();
  EXPECT_EQ(empty.body, "--b--\r\n");
}

// A quote, CR and LF become %22, %0D and %0A, so the injected text stays inside the quoted name
// and starts no header of its own.
TEST(MultipartForm, NamesCannotLeaveTheirQuotesOrHeaderLine) {
  MultipartForm form(boundaries({"XB"}));
  form.add_file("a\"b\r\nX-Injected: 1", "c\"d\ne", "v");
  EXPECT_EQ(std::move(form).finish().body,
            "--XB\r\nContent-Disposition: form-data; name=\"a%22b%0D%0AX-Injected: 1\"; filename=\"c%22d%0Ae\"\r\n\r\n"
            "v\r\n--XB--\r\n");
}

// "in-value" occurs in the part's text and "In-Name" is its name, so both are passed over and the
// form ends up with "fresh".
TEST(MultipartForm, ABoundaryFoundInsideAPartIsDrawnAgain) {
  MultipartForm form(boundaries({"in-value", "", "In-Name", "fresh"}));
  form.add_text("In-Name", "text with in-value inside");
  auto encoded = std::move(form).finish();
  EXPECT_EQ(encoded.content_type, "multipart/form-data; boundary=fresh");
  EXPECT_TRUE(encoded.body.starts_with("--fresh\r\n")) << encoded.body;
}

TEST(MultipartForm, RandomBoundariesDifferBetweenForms) {
  auto first = MultipartForm().finish();
  auto second = MultipartForm().finish();
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(first.content_type.starts_with(prefix));
  EXPECT_NE(first.content_type, second.content_type);
  // The boundary is random, so it is cut out of the content type to build the expected body.
  EXPECT_EQ(first.body, "--" + first.content_type.substr(prefix.size()) + "--\r\n");
}

}  // namespace
