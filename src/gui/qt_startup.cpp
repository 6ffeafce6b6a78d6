#include "gui/qt_startup.h"

#include "gui/about_box.h"
#include "gui/grid_window.h"
#include "gui/logo_window.h"
#include "gui/main_window.h"
#include "gui/qt_file_dialog.h"
#include "gui/qt_placement.h"
#include "gui/transfer_error_dialog.h"
#include "link/channel.h"

#include <utility>

namespace kaltrix {

application_windows::application_windows(startup_options options) {
    // The main window comes first, but its list clicks and "О программе" reach windows made
    // after it: the links look them up here when they run.
    main_window_links main_links;
    main_links.show_about = [this] { show_about(nullptr); };
    main_links.grid = [this]() -> kaltrix::grid_view* { return form3_.get(); };
    main_links.show_grid = [this] {
        // Centred over the main window, which owns it, and on the screen.
        centre_over(*form3_, *form1_);
        form3_->exec();
    };
    main_links.set_logo_write_enabled = [this](bool enabled) {
        form5_->Button4->setEnabled(enabled);
    };
    main_links.show_logo = [this] {
        centre_over(*form5_, *form1_);
        form5_->exec();
    };
    main_links.operation_running = [this] {
        return (form3_ && form3_->operation_running()) || (form5_ && form5_->operation_running());
    };
    main_links.may_close = [this] {
        // The logo window has no line to tell it in; its transfer must not lose its socket.
        if (form5_ && form5_->operation_running()) {
            return false;
        }
        return !form3_ || form3_->may_close();
    };
    form1_ = std::make_unique<TForm1>(std::move(options.socket), std::move(main_links));
    TForm1& main = *form1_;
    main.set_config_option(std::move(options.config_option));

    // OpenDialog1 and SaveDialog1: made at their first use, shared by the grid window and the
    // logo window.
    file_dialog* dialog = options.dialog;
    if (dialog == nullptr) {
        qt_dialog_ = std::make_unique<qt_file_dialog>(form1_.get());
        dialog = qt_dialog_.get();
    }

    form2_ = std::make_unique<TForm2>();

    form5_ = std::make_unique<TForm5>(
        logo_window_links{main.state(), main.ui_platform(), main, *dialog,
                          [this]() -> kaltrix::grid_view* { return form3_.get(); },
                          [this] { form4_->exec(); }, [this] { show_about(form5_.get()); }});

    form3_ = std::make_unique<TForm3>(grid_window_links{
        main.state(), main.ui_platform(), main, *dialog, [&main] { return main.selection(); },
        [&main] { return main.batch_processing(); }, [this] { show_about(form3_.get()); }});

    form4_ = std::make_unique<TForm4>(main.state().transfer.buffer);
}

application_windows::~application_windows() {
    // The windows made last go first: none outlives one it reaches.
    form4_.reset();
    form3_.reset();
    form5_.reset();
    form2_.reset();
    qt_dialog_.reset();
    form1_.reset();
}

void application_windows::show_about(QWidget* over) {
    form2_->set_port(form1_->state().port);
    form2_->Show(over);
}

void application_windows::show_main_window() {
    // At its own place, moved as little as needed to lie on the screen. Its size is fixed,
    // unless the screen is too small for it: then it shrinks to the screen and scrolls.
    const QSize room = room_on_screen(*form1_, form1_->pos());
    if (form1_->width() > room.width() || form1_->height() > room.height()) {
        form1_->setMinimumSize(form1_->size().boundedTo(room));
    }
    place_on_screen(*form1_, form1_->pos());
    form1_->show();
    form1_->activateWindow();
}

} // namespace kaltrix
