/*
 * Turns a header fault into the sentence shown to the user, filled in with the header's own
 * numbers or with byte counts worked out from the file size. The switch has no default, so a fault
 * without a case of its own would leave *reason as it was; a new fault needs a case here.
 */
#include "pixels/tga_fault_words.h"

#include "io/failure_reason.h"

void tga_word_fault(TgaHeaderFault fault, const TgaHeader& header, const TgaLayout& layout, std::uint64_t file_size, std::string* reason) {
    // What the file holds behind the image ID; read only for the faults
    // that lie past it.
    const std::uint64_t after_id = file_size - kTgaHeaderBytes - header.id_length;
    const std::uint64_t map_bytes = tga_color_map_bytes(header);
    // For kEndsInImageId after_id has wrapped round, so that case prints no count: 20 bytes of
    // file less an 18-byte header and a 5-byte ID would be minus 3, which unsigned arithmetic
    // turns into a huge number.
    switch (fault) {
        case TgaHeaderFault::kNone: reason->clear(); return;
        case TgaHeaderFault::kNegativeSize:
            set_reason(reason, "the image's width or height is negative (%d x %d)", header.width, header.height);
            return;
        case TgaHeaderFault::kColorMapType:
            set_reason(reason, "unknown colour map type %d (only 0, no map, and 1, a map, exist)", header.color_map_type);
            return;
        case TgaHeaderFault::kInterleaved: set_reason(reason, "interleaved rows (descriptor bits 6-7) are not supported"); return;
        case TgaHeaderFault::kNoColorMap: set_reason(reason, "the image is colour-mapped but has no colour map"); return;
        case TgaHeaderFault::kIndexDepth:
            set_reason(reason, "a colour-mapped image has 8- or 16-bit indices, not %d-bit", header.pixel_depth);
            return;
        case TgaHeaderFault::kColorMapEntrySize:
            set_reason(reason, "colour map entries of %d bits are not supported (8, 15, 16, 24 and 32 are)", header.color_map_entry_size);
            return;
        case TgaHeaderFault::kTrueColorDepth:
            set_reason(reason, "a true-colour image has 15, 16, 24 or 32 bits per pixel, not %d", header.pixel_depth);
            return;
        case TgaHeaderFault::kGreyDepth: set_reason(reason, "a greyscale image has 8 or 16 bits per pixel, not %d", header.pixel_depth); return;
        case TgaHeaderFault::kNoImage: set_reason(reason, "image type 0: the file holds no image data"); return;
        case TgaHeaderFault::kImageType:
            set_reason(reason, "unknown image type %d (known are 1, 2, 3 and their run-length forms 9, 10, 11)", header.image_type);
            return;
        case TgaHeaderFault::kEndsInImageId: set_reason(reason, "the file ends inside the image ID field"); return;
        case TgaHeaderFault::kEndsInColorMap:
            // With a 256-entry map of 24 bits, no image ID and 500 bytes of file after the header,
            // this reads 768 promised, 500 present.
            set_reason(reason, "the file ends inside the colour map (%llu bytes promised, %llu present)", static_cast<unsigned long long>(map_bytes),
                       static_cast<unsigned long long>(after_id));
            return;
        case TgaHeaderFault::kEndsInPixelData:
            // What is present counts from behind the map, so the subtraction relies on this fault
            // being given only when the whole map fits in the file.
            set_reason(reason, "the file ends inside the pixel data (%llu bytes needed at least, %llu present)",
                       static_cast<unsigned long long>(tga_least_pixel_bytes(layout)), static_cast<unsigned long long>(after_id - map_bytes));
            return;
    }
}
