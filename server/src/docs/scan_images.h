#pragma once

#include <filesystem>
#include <vector>

namespace keelory::server::docs {

// The pixel size of an image a PDF holds.
struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The sizes of the images in a PDF, from their dictionaries. An image is
// always a stream, and streams are never packed into object streams, so its
// /Width and /Height are found in the file as written without decoding it.
std::vector<ImageSize> image_sizes_in(const std::filesystem::path& pdf);

// The resolution at which a page of `width_points` x `height_points` shows the
// scan that covers it one pixel for one: from the image, among `images`, of the
// page's proportions (the most common such size). `fallback` when none fits.
int native_dpi(const std::vector<ImageSize>& images, double width_points, double height_points,
               int fallback);

}  // namespace keelory::server::docs
