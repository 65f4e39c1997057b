#pragma once
// The working image: empty, or one picture of 1, 4, 8, 16, 24 or 32 bits per pixel, laid out as a
// device-independent bitmap. Rows take a whole number of 32-bit words and lie bottom-up in memory, so the
// top row is at the end of the buffer and the row step (Pitch) is minus the row size. Indexed pictures
// carry a colour table of 2^depth entries. Only a 32-bit picture may have an alpha channel (its top byte).

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/color.h"
#include "core/color_table.h"
#include "core/drawing_surface.h"
#include "core/pixel_memory.h"

namespace bowmeter {

class WorkingImage {
  public:
    WorkingImage() = default;
    WorkingImage(const WorkingImage&) = delete;
    WorkingImage& operator=(const WorkingImage&) = delete;
    ~WorkingImage() = default;

    // Exchanges the pictures of two images; neither may have a surface request open.
    void Swap(WorkingImage& other) noexcept;

    [[nodiscard]] bool IsNull() const { return memory_.empty(); }
    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    [[nodiscard]] int Depth() const { return depth_; }  // 0 while empty
    [[nodiscard]] bool HasAlpha() const { return hasAlpha_; }

    // Bytes of one row including its padding, and the signed step from one row to the row below it.
    [[nodiscard]] std::int64_t RowBytes() const { return rowBytes_; }
    [[nodiscard]] std::ptrdiff_t Pitch() const { return -static_cast<std::ptrdiff_t>(rowBytes_); }
    // The top row; nullptr while empty.
    [[nodiscard]] std::uint8_t* Bits() const;
    // Row y, 0 at the top; y must lie in the picture.
    [[nodiscard]] std::uint8_t* Row(int y) const { return Bits() + static_cast<std::ptrdiff_t>(y) * Pitch(); }

    [[nodiscard]] const ColorTable& Colors() const { return colors_; }

    // Bytes one row of `width` pixels at `depth` takes, and the whole pixel memory; nullopt when a value
    // is out of range or the size does not fit in 64 bits.
    static std::optional<std::int64_t> RowBytesFor(std::int64_t width, int depth);
    static std::optional<std::int64_t> PixelMemoryBytes(std::int64_t width, std::int64_t height, int depth);
    static bool IsValidDepth(int depth);

    // Makes a new picture, all bytes 0 (so an indexed picture is black: its table starts all black).
    // The image must be empty. Fails, leaving it empty, for sizes below 1, a depth that no picture has,
    // alpha on a depth other than 32, or memory that cannot be had.
    bool Create(int width, int height, int depth, bool withAlpha = false);
    // The same for a decoder, which writes every byte of every row (padding included) right away: the
    // bytes start unspecified (see PixelMemory::AllocateForOverwrite).
    bool CreateForDecoding(int width, int height, int depth, bool withAlpha);
    // Frees the picture; nothing happens on an empty image. No surface request may be open.
    void Destroy();

    // Writes entries [first, first + count) of the colour table, clipped to the table's size.
    void SetColorTable(int first, int count, const RgbQuad* entries);

    // The image's own pixel read: requires 0 <= x < Width() and 0 <= y < Height().
    [[nodiscard]] ColorRef GetPixel(int x, int y) const;

    // Obtains the drawing surface; requests nest and share one surface. Each is matched by one ReleaseDC.
    DrawingSurface& GetDC();
    void ReleaseDC();
    [[nodiscard]] int OpenSurfaceRequests() const { return openRequests_; }

    // Copies the top-left `columns` x `rows` pixels (clipped to the picture; a window shows no more than that
    // of a large picture), top row first, as 0xFFRRGGBB words (the top byte of a 32-bit picture plays no
    // part), `destStride` bytes from one destination row to the next.
    void CopyToRgb32(std::uint32_t* dest, std::ptrdiff_t destStride, int columns, int rows) const;
    // The same for the `columns` x `rows` pixels from (left, top) (clipped to the picture; nothing when that
    // corner lies outside it), for a window scrolled over a large picture: only what it shows is read.
    void CopyToRgb32(std::uint32_t* dest, std::ptrdiff_t destStride, int left, int top, int columns,
                     int rows) const;

  private:
    bool CreateWith(int width, int height, int depth, bool withAlpha, bool zeroed);
    PixelMemory memory_;
    int width_ = 0;
    int height_ = 0;
    int depth_ = 0;
    bool hasAlpha_ = false;
    std::int64_t rowBytes_ = 0;
    ColorTable colors_{};
    DrawingSurface surface_{};
    int openRequests_ = 0;
};

// Keeps the drawing surface open for one scope.
class SurfaceLease {
  public:
    explicit SurfaceLease(WorkingImage& image) : image_(image), surface_(image.GetDC()) {}
    SurfaceLease(const SurfaceLease&) = delete;
    SurfaceLease& operator=(const SurfaceLease&) = delete;
    ~SurfaceLease() { image_.ReleaseDC(); }
    DrawingSurface* operator->() const { return &surface_; }
    DrawingSurface& operator*() const { return surface_; }

  private:
    WorkingImage& image_;
    DrawingSurface& surface_;
};

}  // namespace bowmeter
