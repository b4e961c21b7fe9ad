#pragma once
// The reader helper's side: one request read with the readers, in this
// process, and its reply (requests.hpp), with the error records the readers
// wrote meanwhile. An unknown kind or a wrong number of arguments is
// answered {"error", "Unknown request"}. A reader that throws (out of
// memory under the helper's limit, say) fails its file, "The file reader
// ran out of memory on the file" or the exception's text, and the helper
// should end after the reply: the library may be left half-way.
//
//   Served served = serve_request({"project-file", "/jobs/j/Plan.rvt"});
//   write_frame(fd, served.reply, ...); if (!served.keep_going) exit
#include "reader_helper/frames.hpp"

namespace vd::reader_helper {

struct Served {
  Fields reply;
  bool keep_going = true;
};

Served serve_request(const Fields& request);

}  // namespace vd::reader_helper
