/*
 * Converts between JPEG streams and packed B, G, R rows through libjpeg, and wraps both directions
 * in a graphic class. Fatal libjpeg errors jump back into the raw routines, which clean up and
 * answer false; their callers then throw EJPEG, so no C++ exception is raised from inside the
 * error handler. The graphic holds the compressed bytes and the decoded bitmap side by side, with
 * a flag telling that the bytes are out of date. Loading fills both, taking or handing out a
 * bitmap sets the flag, and saving encodes again when the flag is set or the bytes are absent.
 */
#include "framework/gui/Jpeg.h"

#include <QImage>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "framework/gui/QtBridge.h"
#include "framework/rtl/Streams.h"

namespace {

// Pub must stay the first member: libjpeg knows only its address, and OnError casts that back to
// the whole structure.
struct ErrorManager {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  int Code;
};

// libjpeg requires that this handler does not return. The message is formatted before the jump,
// while the codec object it is built from is still intact.
void OnError(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  e->Code = c->err->msg_code;
  (*c->err->format_message)(c, e->Message);
  longjmp(e->Jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings about damaged data are not printed

// 67,108,864 pixels, such as 8192 x 8192, which bounds the decoded buffer at 192 MiB.
constexpr Int64 kMaxPixels = Int64(1) << 26;

// The libjpeg calls live in plain functions without C++ objects of their own, so the long jump
// of the error handler skips no destructor. Answers false with the message in e on failure.
bool DecodeRaw(const Byte* data, size_t size, TJpegPixels* out, ErrorManager* e) {
  jpeg_decompress_struct cinfo;
  // An error can strike before the codec object is set up; destroying a zeroed one finds no memory
  // manager and does nothing.
  std::memset(&cinfo, 0, sizeof cinfo);
  // This call installs the default handlers, so the two overrides have to follow it.
  cinfo.err = jpeg_std_error(&e->Pub);
  e->Pub.error_exit = OnError;
  e->Pub.output_message = OnMessage;
  // Answers 0 when first passed and 1 when OnError jumps back here. It has to precede every
  // libjpeg call that can fail, since the jump needs a filled buffer.
  if (setjmp(e->Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Reading the header picks a default output colour space, so the choice of RGB must come after
  // it and before decompression starts.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // Checked before the pixel buffer is allocated, and multiplied in 64 bits so that large
  // dimensions cannot wrap to a small product.
  if (static_cast<Int64>(cinfo.output_width) * cinfo.output_height > kMaxPixels || cinfo.output_components != 3) {
    std::snprintf(e->Message, sizeof e->Message, "Image too large or of an unsupported colour layout");
    e->Code = -1;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  out->Width = static_cast<Integer>(cinfo.output_width);
  out->Height = static_cast<Integer>(cinfo.output_height);
  out->BGR.assign(static_cast<size_t>(out->Width) * out->Height * 3, 0);
  // Each read advances output_scanline, which both ends the loop and places the next row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->BGR.data() + static_cast<size_t>(cinfo.output_scanline) * out->Width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // libjpeg gives R, G, B; the layer keeps B, G, R.
  for (size_t i = 0; i + 2 < out->BGR.size(); i += 3) std::swap(out->BGR[i], out->BGR[i + 2]);
  return true;
}

// The row buffer comes from the caller because a vector local to this function would be skipped by
// the long jump. The output buffer is allocated by libjpeg and is the caller's to free.
bool EncodeRaw(const TJpegPixels& px, Integer quality, bool gray, unsigned char** buf, unsigned long* len,
               ErrorManager* e, std::vector<Byte>* rowBuf) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&e->Pub);
  e->Pub.error_exit = OnError;
  e->Pub.output_message = OnMessage;
  if (setjmp(e->Jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buf, len);
  cinfo.image_width = static_cast<JDIMENSION>(px.Width);
  cinfo.image_height = static_cast<JDIMENSION>(px.Height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space set above, and they overwrite the output
  // settings, so grey output and quality come afterwards.
  jpeg_set_defaults(&cinfo);
  if (gray) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  // Quality is clamped, so 0 becomes 1 and 150 becomes 100; TRUE keeps the quantisation tables
  // within baseline limits.
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const Byte* src = px.BGR.data() + static_cast<size_t>(cinfo.next_scanline) * px.Width * 3;
    for (Integer x = 0; x < px.Width; ++x) {
      (*rowBuf)[3 * x] = src[3 * x + 2];
      (*rowBuf)[3 * x + 1] = src[3 * x + 1];
      (*rowBuf)[3 * x + 2] = src[3 * x];
    }
    JSAMPROW row = rowBuf->data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

[[noreturn]] void Fail(const ErrorManager& e) {
  throw EJPEG("JPEG error #" + std::to_string(e.Code) + ": " + e.Message);
}

}  // namespace

TJpegPixels DecodeJpeg(const Byte* Data, size_t Size) {
  TJpegPixels px;
  ErrorManager e{};
  // A JPEG needs at least a two-byte start marker and a two-byte end marker, so shorter input is
  // refused without calling libjpeg.
  if (!Data || Size < 4) {
    e.Code = 42;
    std::snprintf(e.Message, sizeof e.Message, "Not a JPEG file");
    Fail(e);
  }
  if (!DecodeRaw(Data, Size, &px, &e)) Fail(e);
  return px;
}

std::vector<Byte> EncodeJpeg(const TJpegPixels& Pixels, Integer Quality, bool Grayscale) {
  // EncodeRaw reads Height rows of 3 * Width bytes without further checks; a 10 x 4 image must
  // therefore bring at least 120 bytes.
  if (Pixels.Width <= 0 || Pixels.Height <= 0 ||
      Pixels.BGR.size() < static_cast<size_t>(Pixels.Width) * Pixels.Height * 3)
    throw EJPEG("JPEG error #0: Empty or incomplete image");
  ErrorManager e{};
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  std::vector<Byte> row(static_cast<size_t>(Pixels.Width) * 3);
  bool ok = EncodeRaw(Pixels, Quality, Grayscale, &buf, &len, &e, &row);
  std::vector<Byte> out;
  if (ok && buf) out.assign(buf, buf + len);
  // Released before the failure is thrown, so both outcomes free it; libjpeg allocates this buffer
  // with malloc.
  std::free(buf);
  if (!ok) Fail(e);
  return out;
}

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(TPersistent* Source) {
  if (auto* j = dynamic_cast<TJPEGImage*>(Source)) {
    // Without this, the reset below would destroy the bitmap that is about to be copied.
    if (j == this) return;
    FData = j->FData;
    FBitmap.reset();
    if (j->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(j->FBitmap.get());
    }
    FDirty = j->FDirty;
    CompressionQuality = j->CompressionQuality;
    Grayscale = j->Grayscale;
    Changed();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    FBitmap = std::make_unique<TBitmap>();
    FBitmap->Assign(b);
    FBitmap->SetPixelFormat(pf24bit);
    // The old stream no longer matches the pixels; the new one is made on the next save, with the
    // quality set by then.
    FData.clear();
    FDirty = true;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

bool TJPEGImage::GetEmpty() const { return !FBitmap && FData.empty(); }
Integer TJPEGImage::Width() const { return FBitmap ? FBitmap->Width() : 0; }
Integer TJPEGImage::Height() const { return FBitmap ? FBitmap->Height() : 0; }
void TJPEGImage::SetWidth(Integer) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(Integer) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

// Takes everything from the current position to the end of the stream, so data after the picture
// is consumed too. The members are replaced only once decoding and copying have succeeded, so a
// failed load leaves the old picture in place.
void TJPEGImage::LoadFromStream(TStream* Stream) {
  Int64 n = Stream->Size() - Stream->Position();
  if (n < 0 || n > 0x7FFFFFFF) throw EJPEG("JPEG error #0: Stream too large");
  std::vector<Byte> data(static_cast<size_t>(n));
  if (n > 0) Stream->ReadBuffer(data.data(), static_cast<Integer>(n));
  TJpegPixels px = DecodeJpeg(data.data(), data.size());
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(px.Width, px.Height);
  // Copied row by row because the decoded rows are packed, while the bitmap decides where its own
  // rows lie.
  for (Integer y = 0; y < px.Height; ++y)
    std::memcpy(bmp->ScanLine(y), px.BGR.data() + static_cast<size_t>(y) * px.Width * 3, static_cast<size_t>(px.Width) * 3);
  FBitmap = std::move(bmp);
  FData = std::move(data);
  FDirty = false;
  Changed();
}

void TJPEGImage::Compress() {
  if (!FBitmap || FBitmap->Empty()) return;
  FBitmap->SetPixelFormat(pf24bit);
  TJpegPixels px;
  px.Width = FBitmap->Width();
  px.Height = FBitmap->Height();
  px.BGR.resize(static_cast<size_t>(px.Width) * px.Height * 3);
  for (Integer y = 0; y < px.Height; ++y)
    std::memcpy(px.BGR.data() + static_cast<size_t>(y) * px.Width * 3, FBitmap->ScanLine(y), static_cast<size_t>(px.Width) * 3);
  FData = EncodeJpeg(px, CompressionQuality, Grayscale);
  FDirty = false;
}

void TJPEGImage::SaveToStream(TStream* Stream) {
  if (FDirty || (FData.empty() && FBitmap)) Compress();
  if (!FData.empty()) Stream->WriteBuffer(FData.data(), static_cast<Integer>(FData.size()));
}

// Each call marks the stream as out of date, even if the caller only reads, so the next save
// encodes again instead of writing the loaded bytes. The pointer holds until Assign or
// LoadFromStream replaces the bitmap. Call this again before changing pixels after a save, since
// the save clears the flag.
TBitmap* TJPEGImage::Bitmap() {
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  FDirty = true;  // the caller may change the pixels
  return FBitmap.get();
}

void TJPEGImage::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (FBitmap) FBitmap->Draw(ACanvas, Rect);
}
