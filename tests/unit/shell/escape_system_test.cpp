// Escape on the real program's dialogs and menus, pressed as a user presses it: real X key
// events (XTEST, through xdotool) to the active main window under a window manager, after real
// clicks that open the dialog or menu and put the focus on a control inside it. The pages are
// signed in to the local simulator of the upload service and list three local pictures; the
// page is only read through WebDriver, never driven by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell_system_fixture.h"
#include "unit/upload/simulator_process.h"

namespace zorvo {
namespace {

using testing::BridgeSystem;
using testing::DesktopSession;
using testing::SimulatorProcess;
using testing::visible_windows;

constexpr const char* kKey = "escape-test-key";

struct Point {
    int x = 0;
    int y = 0;
};

std::string quoted(const std::string& text) {
    return Json(text).dump();
}

// Page expressions of the elements the tests click.
std::string menu_entry(const std::string& label) {
    return "[...document.querySelectorAll('[role=menuitem]')].find(e => e.textContent.trim() "
           "=== " +
           quoted(label) + ")";
}
std::string button(const std::string& label) {
    return "[...document.querySelectorAll('button')].find(e => e.textContent.trim() === " +
           quoted(label) + ")";
}
std::string first(const std::string& selector) {
    return "document.querySelector(" + quoted(selector) + ")";
}
std::string dialog_named(const std::string& label) {
    return first("[role=dialog][aria-label=" + quoted(label) + "]");
}

const std::string kLocalCard = first("[data-testid=local-card]");
const std::string kGalleryCard = first("[data-testid=gallery-card]");
const std::string kAnyDialog = first("[role=dialog]");
const std::string kAnyMenu = first("[role=menu]");

class EscapeSystem : public BridgeSystem {
  protected:
    void before_program() override {
        ASSERT_TRUE(testing::start_window_manager(desktop)) << "the window manager never started";
        simulator.emplace(std::vector<std::string>{kKey});
        simulator->control("/__sim/posts", Json::parse(R"({"c1": {"post": {"code": "c1",
            "title": "Beach", "postPrivacy": "unlisted", "url": "https://tavix.example/p/c1",
            "isAlbum": false}}})"));
        desktop.env()["ZORVO_LOCAL_API_URL"] = simulator->url;
        auto home = desktop.folder() / "home";
        std::filesystem::create_directories(home / ".config" / "app.zorvo.capture");
        std::ofstream(home / ".config" / "app.zorvo.capture" / "tavix-key") << kKey;
        std::filesystem::create_directories(home / "Videos" / "Zorvo");
        for (const char* name : {"beach.png", "harbour.png", "hills.png"}) {
            auto made = desktop.run({"convert", "-size", "64x36", "xc:blue",
                                     (home / "Videos" / "Zorvo" / name).string()});
            ASSERT_EQ(made.exit_code, 0) << made.output;
        }
    }

    void SetUp() override {
        BridgeSystem::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(wait_page(button("Local files"), std::chrono::seconds(60)))
            << "the pages never signed in";
        // Protecting the saved key may ask the desktop's keyring, whose prompt would take the
        // focus; every key press comes after that has ended.
        auto wrap_key =
            desktop.folder() / "home" / ".local" / "share" / "app.zorvo.capture" / "wrap-key";
        ASSERT_TRUE(DesktopSession::wait_for([&] { return std::filesystem::exists(wrap_key); },
                                             std::chrono::seconds(60)));
        auto ids = visible_windows(desktop, "^Zorvo$");
        ASSERT_FALSE(ids.empty());
        main_id = ids.front();
        auto geometry = desktop.run({"xdotool", "getwindowgeometry", main_id}).output;
        auto at = geometry.find("Position: ");
        ASSERT_NE(at, std::string::npos) << geometry;
        std::istringstream position(geometry.substr(at + 10));
        char comma = 0;
        position >> origin.x >> comma >> origin.y;
    }

    bool holds(const std::string& condition) {
        auto value = driver->execute("return !!(" + condition + ");");
        return value && *value == true;
    }
    bool wait_page(const std::string& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return DesktopSession::wait_for([&] { return holds(condition); }, timeout);
    }

    // The centre of an element in window coordinates, once it stands still (the pages scale and
    // slide in what they open), or none when it is not there.
    std::optional<Point> settled_centre(const std::string& element) {
        std::optional<Point> last;
        std::optional<Point> found;
        DesktopSession::wait_for([&] {
            auto now = centre(element);
            bool still = now && last && now->x == last->x && now->y == last->y;
            last = now;
            if (still) found = now;
            return still;
        });
        return found;
    }
    // None while the element is missing or anything around it is still transformed: a loaded
    // machine may draw no frame between two reads of a moving element.
    std::optional<Point> centre(const std::string& element) {
        auto value = driver->execute(
            "const e = " + element +
            "; if (!e) return null;"
            " for (let n = e.parentElement; n; n = n.parentElement) {"
            "   const t = getComputedStyle(n).transform;"
            "   if (t !== 'none' && t !== 'matrix(1, 0, 0, 1, 0, 0)') return null; }"
            " const r = e.getBoundingClientRect();"
            " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];");
        if (!value || !value->is_array()) return std::nullopt;
        return Point{(*value)[0].get<int>(), (*value)[1].get<int>()};
    }

    void click_at(Point at, const char* button_number = "1") {
        auto clicked = desktop.run({"xdotool", "mousemove", std::to_string(origin.x + at.x),
                                    std::to_string(origin.y + at.y), "click", button_number});
        ASSERT_EQ(clicked.exit_code, 0) << clicked.output;
    }
    void click(const std::string& element, const char* button_number = "1") {
        auto at = settled_centre(element);
        ASSERT_TRUE(at) << "nothing to click: " << element;
        click_at(*at, button_number);
    }
    void show_view(const std::string& rail_label, const std::string& marker) {
        click(button(rail_label));
        ASSERT_TRUE(wait_page(marker)) << "the view " << rail_label << " never showed";
    }

    // Escape goes to the window with the focus: the main window must hold it, as for a user
    // working in it.
    void press_escape() {
        auto active = desktop.run({"xdotool", "getactivewindow"}).output;
        ASSERT_EQ(active.substr(0, active.find('\n')), main_id) << "the main window is not active";
        ASSERT_EQ(desktop.run({"xdotool", "key", "Escape"}).exit_code, 0);
    }

    // What is open, for the failure messages.
    std::string layers_open() {
        auto value = driver->execute(
            "return [...document.querySelectorAll('[role=dialog], [role=menu]')].map(e => "
            "e.getAttribute('role') + ' ' + (e.getAttribute('aria-label') || '')).join(', ') + "
            "' | focus: ' + document.activeElement.tagName + ' ' + "
            "(document.activeElement.getAttribute('placeholder') || "
            "document.activeElement.textContent.slice(0, 30));");
        return value ? value->dump() : "no answer";
    }

    std::optional<SimulatorProcess> simulator;
    std::string main_id;
    Point origin;
};

// Choosing "Upload with details..." in a card's menu and clicking the dialog's title field right
// away, as a quick user does: the click lands while the menu is still fading out, and must reach
// the dialog and nothing of the menu. With the focus in the title field, Escape then closes the
// dialog, every time, and leaves nothing else open. The card is right-clicked where the menu's
// first entry lies over the title field, the place a fading menu would take the click.
TEST_F(EscapeSystem, EscapeClosesTheUploadDialogClickedIntoRightAfterItsMenu) {
    show_view("Local files", kLocalCard);
    ASSERT_TRUE(wait_page("document.querySelectorAll('[data-testid=local-card]').length === 3"));

    // Where the menu puts its first entry, and where the dialog's title field stands.
    auto card = settled_centre(kLocalCard);
    ASSERT_TRUE(card);
    click_at(*card, "3");
    auto first_entry = settled_centre(menu_entry("Edit"));
    ASSERT_TRUE(first_entry) << layers_open();
    Point offset{first_entry->x - card->x, first_entry->y - card->y};
    click(menu_entry("Upload with details..."));
    const std::string title = dialog_named("Upload to Zorvo") + "?.querySelector('input')";
    auto title_at = settled_centre(title);
    ASSERT_TRUE(title_at) << layers_open();
    ASSERT_NO_FATAL_FAILURE(press_escape());
    ASSERT_TRUE(wait_page("!" + kAnyDialog)) << layers_open();

    Point menu_at{title_at->x - offset.x, title_at->y - offset.y};
    ASSERT_TRUE(holds("document.elementFromPoint(" + std::to_string(menu_at.x) + ", " +
                      std::to_string(menu_at.y) + ")?.closest('[data-testid=local-card]')"))
        << "no card under the title field's menu place";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(wait_page("!" + kAnyMenu)) << layers_open();
        click_at(menu_at, "3");
        auto upload_entry = settled_centre(menu_entry("Upload with details..."));
        ASSERT_TRUE(upload_entry) << layers_open();
        click_at(*upload_entry);
        // The user's hand reaches the field a little sooner or later.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 37 % 160));
        click_at(*title_at);
        // Then, with the menu gone and the dialog standing still, into the field again until it
        // has the caret, as a user who makes sure of it before pressing Escape.
        ASSERT_TRUE(wait_page("!" + kAnyMenu)) << layers_open();
        const std::string focused = "document.activeElement === " + title;
        ASSERT_TRUE(DesktopSession::wait_for([&] {
            if (holds(focused)) return true;
            if (settled_centre(title)) click_at(*title_at);
            return wait_page(focused, std::chrono::seconds(2));
        })) << layers_open();
        ASSERT_NO_FATAL_FAILURE(press_escape());
        ASSERT_TRUE(wait_page("!" + kAnyDialog + " && !" + kAnyMenu))
            << "still open: " << layers_open();
    }
}

// Every dialog and every menu closes on Escape, whichever control inside it has the focus and
// whether or not something was just typed there; a menu over a dialog closes alone, and the
// dialog with the next Escape.
TEST_F(EscapeSystem, EveryDialogAndMenuClosesOnEscapeFromTheControlWithTheFocus) {
    struct Layer {
        std::string name;
        std::string rail_label;
        std::string view_marker;
        std::function<void()> open;
        std::string focused;  // the control holding the focus once it is open
        std::string closed;
    };
    auto card_menu = [&](const std::string& card) { return [&, card] { click(card, "3"); }; };
    auto more_menu = [&] {
        ASSERT_NO_FATAL_FAILURE(click(kLocalCard + ".querySelector('[aria-label=More]')"));
    };
    auto from_menu = [&](const std::string& card, const std::string& entry) {
        return [&, card, entry] {
            ASSERT_NO_FATAL_FAILURE(click(card, "3"));
            ASSERT_NO_FATAL_FAILURE(click(menu_entry(entry)));
        };
    };
    auto then_click = [&](std::function<void()> open, std::string target) {
        return [&, open, target] {
            ASSERT_NO_FATAL_FAILURE(open());
            ASSERT_NO_FATAL_FAILURE(click(target));
        };
    };
    // Types into the field right after it has the focus and leaves the Escape to follow at once,
    // before the page may have drawn the typed character.
    auto then_type = [&](std::function<void()> open, std::string field) {
        return [&, open, field] {
            ASSERT_NO_FATAL_FAILURE(then_click(open, field)());
            ASSERT_TRUE(wait_page("document.activeElement === " + field)) << layers_open();
            ASSERT_EQ(desktop.run({"xdotool", "type", "x"}).exit_code, 0);
        };
    };
    const std::string upload = dialog_named("Upload to Zorvo");
    const std::string post = dialog_named("Edit post");
    const std::string confirm = dialog_named("Delete upload?");
    const std::string menu_gone = "!" + kAnyMenu;
    const std::string all_gone = "!" + kAnyDialog + " && !" + kAnyMenu;
    const std::vector<Layer> layers = {
        {"a local card's menu", "Local files", kLocalCard, card_menu(kLocalCard), "", all_gone},
        {"a local card's More menu", "Local files", kLocalCard, more_menu, "", all_gone},
        {"a gallery card's menu", "Gallery", kGalleryCard, card_menu(kGalleryCard), "", all_gone},
        {"the home view's menu", "Upload", first("[data-testid=home-scroller]"),
         card_menu(first("[data-testid=clip-hint]")), "", all_gone},
        {"the upload dialog, focus in its description", "Local files", kLocalCard,
         then_click(from_menu(kLocalCard, "Upload with details..."),
                    upload + "?.querySelector('textarea')"),
         upload + "?.querySelector('textarea')", all_gone},
        {"the upload dialog, focus on a privacy choice", "Local files", kLocalCard,
         then_click(from_menu(kLocalCard, "Upload with details..."),
                    upload + "?.querySelector('[role=radio]')"),
         upload + "?.querySelector('[role=radio]')", all_gone},
        {"the text-field menu over the upload dialog's title", "Local files", kLocalCard,
         [&] {
             ASSERT_NO_FATAL_FAILURE(from_menu(kLocalCard, "Upload with details...")());
             ASSERT_NO_FATAL_FAILURE(click(upload + "?.querySelector('input')", "3"));
             ASSERT_TRUE(wait_page(menu_entry("Select All"))) << layers_open();
         },
         upload + "?.querySelector('input')", menu_gone + " && !!" + upload},
        {"the post edit dialog, focus in its title", "Gallery", kGalleryCard,
         then_click(from_menu(kGalleryCard, "Edit post"), first("#post-title")),
         first("#post-title"), all_gone},
        {"the post edit dialog, a letter typed into its title", "Gallery", kGalleryCard,
         then_type(from_menu(kGalleryCard, "Edit post"), first("#post-title")),
         first("#post-title"), all_gone},
        {"the post edit dialog, a letter typed into its description", "Gallery", kGalleryCard,
         then_type(from_menu(kGalleryCard, "Edit post"), first("#post-description")),
         first("#post-description"), all_gone},
        {"the delete confirmation, focus on Cancel", "Gallery", kGalleryCard,
         from_menu(kGalleryCard, "Delete"), confirm + "?.querySelector('button')", all_gone},
    };
    for (const Layer& layer : layers) {
        SCOPED_TRACE(layer.name);
        ASSERT_NO_FATAL_FAILURE(show_view(layer.rail_label, layer.view_marker));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_TRUE(wait_page(all_gone)) << layers_open();
            ASSERT_NO_FATAL_FAILURE(layer.open());
            ASSERT_TRUE(wait_page(kAnyDialog + " || " + kAnyMenu)) << "nothing opened";
            if (!layer.focused.empty()) {
                ASSERT_TRUE(wait_page("document.activeElement === " + layer.focused))
                    << layers_open();
            }
            ASSERT_NO_FATAL_FAILURE(press_escape());
            ASSERT_TRUE(wait_page(layer.closed)) << "still open: " << layers_open();
            if (layer.closed != all_gone) {
                ASSERT_NO_FATAL_FAILURE(press_escape());
                ASSERT_TRUE(wait_page(all_gone)) << "still open: " << layers_open();
            }
        }
    }
}

// In the picture editor, with a text added and its colour picker open, Escape closes the picker
// alone; the next Escape asks before the text is dropped, and a third keeps the editor open.
TEST_F(EscapeSystem, EscapeInThePictureEditorClosesThePickerThenAsksBeforeDroppingTheText) {
    ASSERT_NO_FATAL_FAILURE(show_view("Local files", kLocalCard));
    ASSERT_NO_FATAL_FAILURE(click(kLocalCard, "3"));
    ASSERT_NO_FATAL_FAILURE(click(menu_entry("Edit")));
    const std::string editor = dialog_named("Edit image");
    const std::string save = button("Save edited");
    ASSERT_TRUE(wait_page(save + " && !" + save + ".disabled")) << "the picture never loaded";
    ASSERT_NO_FATAL_FAILURE(click(button("+ Add text")));
    const std::string text = first("[data-testid=text-overlay]");
    ASSERT_TRUE(wait_page(text)) << layers_open();
    ASSERT_NO_FATAL_FAILURE(click(first("[aria-label='Text color']")));
    const std::string swatch = first("[aria-label='#ef4444']");
    ASSERT_TRUE(wait_page(swatch)) << "the picker never opened";

    ASSERT_NO_FATAL_FAILURE(press_escape());
    ASSERT_TRUE(wait_page("!" + swatch)) << "the picker stayed: " << layers_open();
    ASSERT_TRUE(holds(editor + " && " + text)) << "the editor closed with the picker";
    ASSERT_TRUE(holds("!" + dialog_named("Discard changes?")));

    ASSERT_NO_FATAL_FAILURE(press_escape());
    ASSERT_TRUE(wait_page(dialog_named("Discard changes?"))) << "no question: " << layers_open();
    ASSERT_NO_FATAL_FAILURE(press_escape());
    ASSERT_TRUE(wait_page("!" + dialog_named("Discard changes?"))) << layers_open();
    ASSERT_TRUE(holds(editor + " && " + text)) << "the text was dropped";
}

}  // namespace
}  // namespace zorvo
