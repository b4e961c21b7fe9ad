// "plugin:fs|*": whether a path exists, and reading back files the program
// downloaded. A page names a path; what is read is the file the program
// recorded for it, opened relative to its folder and checked on the opened
// descriptor, so no link or swapped folder can lead the read elsewhere. All
// file work runs on the blocking pool.
#include "shell/plugins/fs.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <boost/describe/class.hpp>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "utils/async/run_blocking.hpp"
#include "utils/text/base64.hpp"

namespace vd::shell {

using nlohmann::json;
namespace fs_ = std::filesystem;

namespace {

const std::string kReadFailed = "failed to read file: ";

// The downloaded file, opened and checked to be the one the program wrote.
Result<OpenFile> open_downloaded(const ReadableFile& file) {
  UniqueFd folder(::open(file.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return err(kReadFailed + os_error_text(errno));
  auto opened = open_regular_file_beneath(folder.get(), file.name);
  if (!opened) return err(kReadFailed + opened.error().text);
  if (std::find(file.versions.begin(), file.versions.end(), file_id(opened->status)) == file.versions.end())
    return err(kReadFailed + "it changed since it was downloaded");
  return std::move(opened).value();
}

}  // namespace

Result<std::string> read_downloaded_file(const ReadableFile& file) {
  auto opened = open_downloaded(file);
  if (!opened) return err(opened.error());
  if (static_cast<std::uintmax_t>(opened->status.st_size) > kMaxReadBytes)
    return err(kReadFailed + "larger than 8 MiB");
  auto bytes = read_to_end(opened->fd.get(), kMaxReadBytes);
  if (!bytes) return err(kReadFailed + bytes.error().text);
  return std::move(bytes).value();
}

Result<ReadPiece> read_downloaded_file(const ReadableFile& file, ReadRange range) {
  if (range.length == 0 || range.length > kMaxReadBytes) return err(kReadFailed + "a range must hold 1 byte to 8 MiB");
  auto opened = open_downloaded(file);
  if (!opened) return err(opened.error());
  const auto size = static_cast<std::uintmax_t>(opened->status.st_size);
  if (size > kMaxRangedReadFileBytes) return err(kReadFailed + "larger than 64 MiB");
  ReadPiece piece{{}, size};
  if (range.offset >= size) return piece;
  piece.bytes.resize(static_cast<std::size_t>(std::min(range.length, size - range.offset)));
  std::size_t done = 0;
  while (done < piece.bytes.size()) {
    const ssize_t n = ::pread(opened->fd.get(), piece.bytes.data() + done, piece.bytes.size() - done,
                              static_cast<off_t>(range.offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(kReadFailed + os_error_text(errno));
    // Shorter than its size said: it was cut while being read.
    if (n == 0) return err(kReadFailed + "it changed since it was downloaded");
    done += static_cast<std::size_t>(n);
  }
  return piece;
}

namespace {

boost::asio::awaitable<Reply> exists(boost::asio::any_io_executor blocking, std::string path) {
  // A stat can hang on a stalled network mount: never on the GTK thread.
  auto check = [path] {
    std::error_code ec;
    bool found = fs_::exists(path, ec);
    return found && !ec;
  };
  bool found = co_await run_blocking(blocking, std::move(check));
  co_return Reply::success(found);
}

// The context is copied: the task may outlive the plugin table at exit.
// With a range the reply also gives the file's size, so the page knows how
// many pieces to ask for.
boost::asio::awaitable<Reply> read_file(PluginContext context, std::string path, std::optional<ReadRange> range) {
  std::optional<ReadableFile> wanted;
  if (context.readable_file) wanted = context.readable_file(path);
  if (!wanted) co_return Reply::failure("path is not a file this program downloaded");
  auto read = [file = std::move(*wanted), range]() -> Result<json> {
    if (!range) {
      auto bytes = read_downloaded_file(file);
      if (!bytes) return err(bytes.error());
      return json{{"base64", text::base64_encode(*bytes)}};
    }
    auto piece = read_downloaded_file(file, *range);
    if (!piece) return err(piece.error());
    return json{{"base64", text::base64_encode(piece->bytes)}, {"size", piece->file_size}};
  };
  auto answer = co_await run_blocking(context.blocking, std::move(read));
  if (!answer) co_return Reply::failure(answer.error());
  co_return Reply::success(std::move(answer).value());
}

struct PathArgs {
  std::string path;
};
BOOST_DESCRIBE_STRUCT(PathArgs, (), (path))

struct ReadFileArgs {
  std::string path;
  // A range: both or neither.
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> length;
};
BOOST_DESCRIBE_STRUCT(ReadFileArgs, (), (path, offset, length))

Result<std::optional<ReadRange>> range_argument(const ReadFileArgs& args) {
  if (!args.offset && !args.length) return std::optional<ReadRange>{};
  if (!args.offset || !args.length) return err(std::string("offset and length must both be whole numbers"));
  return std::optional<ReadRange>{ReadRange{*args.offset, *args.length}};
}

}  // namespace

const PluginCommands& fs_plugin() {
  static const PluginCommands commands = {
      {"exists", with_args<PathArgs>([](PluginCall& c, const PathArgs& a, ReplyFn reply) {
         if (a.path.empty()) return reply(Reply::failure("path missing"));
         spawn_replying(c.context.runtime, exists(c.context.blocking, a.path), std::move(reply));
       })},
      {"read_file", with_args<ReadFileArgs>([](PluginCall& c, const ReadFileArgs& a, ReplyFn reply) {
         if (a.path.empty()) return reply(Reply::failure("path missing"));
         auto range = range_argument(a);
         if (!range) return reply(Reply::failure(range.error()));
         spawn_replying(c.context.runtime, read_file(c.context, a.path, *range), std::move(reply));
       })},
  };
  return commands;
}

}  // namespace vd::shell
