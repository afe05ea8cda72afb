/*
 * Checks how dropped URIs become local paths and how a drag event is packed as JSON for the page.
 */
#include "platform/file_drops.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(DroppedPaths, KeepsLocalFilesDecoded) {
  // Percent escapes are decoded, so %23 ends up as "#" in the name. Web links, files on another
  // host and plain text are skipped, and the rest keep their order.
  EXPECT_EQ(dropped_paths({"file:///home/me/My%20Videos/clip%231.mp4", "https://example.com/a.mp4",
                           "file:///tmp/d%C3%A9j%C3%A0.srt", "file://otherhost/x.mp4", "not a uri"}),
            (std::vector<std::string>{"/home/me/My Videos/clip#1.mp4", "/tmp/d\u00e9j\u00e0.srt"}));
}

TEST(FileDropPayload, HasTheShapeThePageExpects) {
  EXPECT_EQ(file_drop_payload("drop", {"/v/a.mp4"}, DropPoint{12, 34}),
            Json::parse(R"({"type":"drop","paths":["/v/a.mp4"],"position":{"x":12.0,"y":34.0}})"));
  // Without a point the "position" key is left out, not set to null.
  EXPECT_EQ(file_drop_payload("enter", {}, std::nullopt), Json::parse(R"({"type":"enter","paths":[]})"));
  EXPECT_EQ(file_drop_payload("leave", {"/v/a.mp4"}, DropPoint{1, 2}), Json::parse(R"({"type":"leave","paths":[]})"))
      << "a leave carries no paths";
}

}  // namespace
}  // namespace quillora
