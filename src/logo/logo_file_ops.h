#pragma once
// "Открыть" and "Сохранить" of the logo window: a picture file loaded into the window's
// picture, and the picture saved as a 1-bit BMP file, with the size checks, the file dialogs,
// the messages and the button handling around them. The logo window runs them with its Qt
// dialogs and its QImage codec; the command line with the path it was given.
//
//     logo_file_context files{window, ui, dialog, codec, logo_table};
//     if (OpenLogoFile(files) == file_result::done) ...   // Edit5 and Edit6 give its size
#include "base/file_dialog.h"

#include <string>

namespace kaltrix {

class logo_view;
class picture_codec;
class platform;
class t;

// What the logo file operations work with.
struct logo_file_context {
    logo_view& window;
    platform& ui;
    file_dialog& dialog;
    const picture_codec& codec;
    // The catalogue's logo table (register table 136): its file filter, dialog title and
    // extension, and has_data.
    t& logo_table;
};

// "Открыть": Edit5 and Edit6 must allow a picture first (X and Y within 1 ... 384 and
// 1 ... 96: "Операция не выполнена! Превышены размеры рисунка!"; a field that is no number:
// "Операция не выполнена! Проверте размеры рисунка, правильность файла рисунка!"), or nothing
// happens at all. Then, the buttons saved and disabled, the open dialog starts at the
// filter's first pair; a file chosen is read whole and decoded in any format the codec reads.
// A file that cannot be read or is no picture restores the buttons and shows the second
// message above; nothing else changes. A picture becomes the window's, in its size, the logo
// table has data, and Edit5 and Edit6 take its width and height (384 and 96 at most). After
// a picture and after a cancelled dialog the buttons are restored and "Записать в ЭККА"
// enabled. Results: done, cancelled, refused (the size fields), failed (the file).
file_result OpenLogoFile(logo_file_context& ctx);

// "Сохранить": the buttons saved and disabled, the save dialog starts in the program's
// current folder at the filter's first pair; the picture goes to the chosen name with its
// extension replaced by the logo table's (".BMP"), or to exactly the chosen name (as_chosen).
// The file is replaced only once every byte has been written; a failure shows
// "Невозможно открыть файл " + the name as chosen and leaves an old file as it was. No
// message reports success; the buttons are restored at every end. Results: done, cancelled,
// failed.
file_result SaveLogoFile(logo_file_context& ctx,
                         save_naming naming = save_naming::default_extension);

// The bytes a save writes: the window's whole picture as a 1-bit BMP, a dot black where the
// logo write would print it (darker than the middle grey). Empty when the picture has no dots.
std::string logo_picture_bmp(const logo_view& window, const picture_codec& codec);

} // namespace kaltrix
