#include "trellis/assets/brotli_stream.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <new>

namespace trellis::assets {
namespace {

// The decoder's own memory goes through the global allocation functions, so
// that running out of memory ends the process the same way as everywhere else
// instead of showing up as a decoding failure.
void* allocate_for_decoder(void*, std::size_t size) { return ::operator new(size); }
void free_for_decoder(void*, void* memory) { ::operator delete(memory); }

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli_stream(std::span<const std::uint8_t> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(allocate_for_decoder, free_for_decoder, nullptr));
  // Fed in pieces, the decoder cannot look ahead to the end of the stream and
  // keeps regrowing its ring buffer (copying what it holds) as meta-blocks
  // arrive; measured, such files decoded about 1.5 times slower than with
  // libbrotli's one-shot decode. A stream longer than one piece therefore
  // takes its ring buffer at the window size at once (4 MiB for a 22-bit
  // window); only the pages that the content reaches are ever touched.
  if (stream.size() > kBrotliInputPiece) {
    BrotliDecoderSetParameter(decoder.get(), BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION, 1);
  }

  std::vector<std::uint8_t> content;
  content.reserve(stream.size());

  std::uint8_t output_piece[kBrotliOutputPiece];
  std::size_t consumed = 0;  // bytes of `stream` handed to the decoder so far
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = 0;
  for (;;) {
    if (available_in == 0 && consumed < stream.size()) {
      // The stored bytes are constant data of the program: the piece is read
      // where it lies rather than copied into a buffer first.
      next_in = stream.data() + consumed;
      available_in = std::min(kBrotliInputPiece, stream.size() - consumed);
      consumed += available_in;
    }
    std::uint8_t* next_out = output_piece;
    std::size_t available_out = sizeof output_piece;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, &next_out, nullptr);
    content.insert(content.end(), output_piece, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return content;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size()) return std::nullopt;  // the stored bytes end inside the stream
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace trellis::assets
