/*
 * Builds the table of TGA forms that tests walk through. Each row starts from tga_form, which sets
 * just the type and depth, and with() changes the few fields that set a row apart. grey_version
 * gives the picture to expect back from rows marked grey, since the writer keeps only green for
 * them. The table is built once, on the first call, and callers share it by const reference.
 */
#include "tga_forms.h"

// Types 1, 2 and 3 are mapped, true-colour and grey; adding 8 gives their run-length kinds 9, 10
// and 11.
TgaForm tga_form(int image_type, int pixel_depth) {
    TgaForm f;
    f.image_type = image_type;
    f.pixel_depth = pixel_depth;
    return f;
}

// Works on its by-value copy, so the caller's picture stays as it was. Blue 10, green 200, red 30
// becomes 200 in all three; alpha is not touched.
TestPicture grey_version(TestPicture picture) {
    for (std::size_t i = 0; i < picture.bgra.size(); i += 4) {
        picture.bgra[i] = picture.bgra[i + 2] = picture.bgra[i + 1];
    }
    return picture;
}

namespace {

// Returns a changed copy, so that a table row can be one expression. The lambdas must capture
// nothing, or they would not convert to a function pointer.
TgaForm with(TgaForm f, void (*change)(TgaForm&)) {
    change(f);
    return f;
}

}  // namespace

// A new row must keep its flags in step with its form. grey is true for types 3 and 11 and for
// maps with 8-bit entries, where the writer stores just green. pillow_reads on a run-length row
// holds when packets stay within rows, which is asked for through rle_rows_apart. map_first uses
// up index range: with 8-bit pixels and a first entry of 7, a picture may have at most 249
// colours.
const std::vector<NamedTgaForm>& every_tga_form() {
    // Pillow 9 reads no 15-bit pixels, 16-bit indices or 32-bit map
    // entries, nor run-length packets that cross rows.
    // One row a line, as a table reads.
    // clang-format off
    static const std::vector<NamedTgaForm> forms = {
        // name, form, grey, pillow_reads, fuzz_seed
        {"true_colour_24", tga_form(2, 24), false, true, true},
        {"true_colour_32", tga_form(2, 32), false, false, false},
        {"true_colour_16", tga_form(2, 16), false, false, false},
        {"true_colour_15", tga_form(2, 15), false, false, true},
        {"top_row_first_24", with(tga_form(2, 24), [](TgaForm& f) { f.top_row_first = true; }), false, false, false},
        {"top_row_first_32", with(tga_form(2, 32), [](TgaForm& f) { f.top_row_first = true; }), false, true, true},
        {"right_to_left_32", with(tga_form(2, 32), [](TgaForm& f) { f.right_to_left = true; }), false, false, false},
        {"top_first_right_to_left_24", with(tga_form(2, 24), [](TgaForm& f) { f.top_row_first = f.right_to_left = true; }), false, false, false},
        {"right_to_left_16", with(tga_form(2, 16), [](TgaForm& f) { f.right_to_left = true; }), false, false, true},
        {"image_id_26_bytes", with(tga_form(2, 24), [](TgaForm& f) { f.id_length = 26; }), false, true, false},
        {"image_id_255_bytes_32", with(tga_form(2, 32), [](TgaForm& f) { f.id_length = 255; }), false, false, false},
        {"unused_colour_map", with(tga_form(2, 24), [](TgaForm& f) { f.unused_map = true; f.id_length = 3; }), false, false, true},
        {"footer_and_extension", with(tga_form(2, 24), [](TgaForm& f) { f.footer = true; }), false, false, false},
        {"mapped_8_entries_24", tga_form(1, 8), false, true, true},
        {"mapped_8_entries_24_first_7", with(tga_form(1, 8), [](TgaForm& f) { f.map_first = 7; }), false, true, false},
        {"mapped_8_entries_32", with(tga_form(1, 8), [](TgaForm& f) { f.map_entry_bits = 32; }), false, false, true},
        {"mapped_8_entries_16", with(tga_form(1, 8), [](TgaForm& f) { f.map_entry_bits = 16; }), false, false, false},
        {"mapped_8_entries_15_first_7", with(tga_form(1, 8), [](TgaForm& f) { f.map_entry_bits = 15; f.map_first = 7; }), false, false, false},
        {"mapped_16_first_300", with(tga_form(1, 16), [](TgaForm& f) { f.map_first = 300; f.id_length = 5; }), false, false, true},
        {"mapped_8_entries_grey", with(tga_form(1, 8), [](TgaForm& f) { f.map_entry_bits = 8; }), true, false, true},
        {"mapped_16_entries_grey_first_9", with(tga_form(1, 16), [](TgaForm& f) { f.map_entry_bits = 8; f.map_first = 9; }), true, false, false},
        {"mapped_top_first_right_to_left", with(tga_form(1, 8), [](TgaForm& f) { f.top_row_first = f.right_to_left = true; }), false, false, false},
        {"grey_8", tga_form(3, 8), true, true, true},
        {"grey_16", tga_form(3, 16), true, false, true},
        {"grey_8_top_first", with(tga_form(3, 8), [](TgaForm& f) { f.top_row_first = true; }), true, false, false},
        {"rle_24", tga_form(10, 24), false, true, true},
        {"rle_32_top_first", with(tga_form(10, 32), [](TgaForm& f) { f.top_row_first = true; }), false, true, true},
        {"rle_16_right_to_left", with(tga_form(10, 16), [](TgaForm& f) { f.right_to_left = true; }), false, false, true},
        {"rle_15_rows_apart", with(tga_form(10, 15), [](TgaForm& f) { f.rle_rows_apart = true; }), false, false, false},
        {"rle_24_overrun", with(tga_form(10, 24), [](TgaForm& f) { f.rle_overrun = true; }), false, false, false},
        {"rle_mapped_8", with(tga_form(9, 8), [](TgaForm& f) { f.id_length = 26; }), false, true, true},
        {"rle_mapped_8_entries_grey", with(tga_form(9, 8), [](TgaForm& f) { f.map_entry_bits = 8; }), true, false, false},
        {"rle_mapped_16_entries_16", with(tga_form(9, 16), [](TgaForm& f) { f.map_entry_bits = 16; f.map_first = 2; }), false, false, false},
        {"rle_grey_8", tga_form(11, 8), true, true, true},
        {"rle_grey_16_top_first_footer", with(tga_form(11, 16), [](TgaForm& f) { f.top_row_first = true; f.footer = true; }), true, false, false},
    };
    // clang-format on
    return forms;
}
