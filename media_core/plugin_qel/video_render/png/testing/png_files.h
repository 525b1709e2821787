// Test-only: valid PNG files of any size, written row by row (8-bit grey, every pixel `grey`),
// so a picture of 10000 x 10000 needs no 400 MB buffer to make.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PNG_TESTING_PNG_FILES_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PNG_TESTING_PNG_FILES_H_

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace avcore {
namespace test {

// Appends v with the most significant byte first, as PNG stores its integers: 4096 becomes 00 00
// 10 00.
inline void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

inline bool WriteChunk(std::FILE* file, const char type[4], const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk;
  PutBe32(&chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length, hence the four bytes skipped at the
  // front.
  const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
  PutBe32(&chunk, static_cast<uint32_t>(crc));
  return std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
}

// True when the file was written.
inline bool WriteGreyPng(const std::string& path, uint32_t width, uint32_t height,
                         uint8_t grey = 255) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
  if (file == nullptr) return false;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::fwrite(kSignature, 1, 8, file.get()) != 8) return false;
  std::vector<uint8_t> header;
  PutBe32(&header, width);
  PutBe32(&header, height);
  // After the depth come colour type, compression, filter and interlace, all zero, which completes
  // the 13 bytes of IHDR.
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
  if (!WriteChunk(file.get(), "IHDR", header)) return false;
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) return false;
  // Each PNG row starts with a filter byte, so a picture 3 pixels wide takes 4 bytes per row. The
  // same buffer serves for every row.
  std::vector<uint8_t> row(static_cast<size_t>(width) + 1, grey);
  row[0] = 0;  // no filter
  std::vector<uint8_t> out(1 << 16);
  bool ok = true;
  // Runs height + 1 times: the extra pass has no input and only finishes the zlib stream.
  for (uint32_t y = 0; y <= height && ok; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int result;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      const size_t produced = out.size() - z.avail_out;
      // deflate often keeps its input back and yields nothing for a row, and no chunk is written
      // then. The IDAT chunks that are written form one continuous zlib stream, so they may split
      // anywhere.
      if (produced > 0) {
        ok = WriteChunk(file.get(), "IDAT",
                        std::vector<uint8_t>(out.begin(), out.begin() + produced));
      }
    } while (ok && (z.avail_out == 0 || (last && result != Z_STREAM_END)));
  }
  // Reached after a failed write too, so zlib's state is freed on both outcomes.
  deflateEnd(&z);
  return ok && WriteChunk(file.get(), "IEND", {});
}

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PNG_TESTING_PNG_FILES_H_
