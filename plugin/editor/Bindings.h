#pragma once

#include <QString>
#include <vector>

namespace tw {

// How a control shows a setting and how its handler writes it back.
enum class ControlKind {
    Frame,                // part of the view's frame: no setting
    Label,                // a text of the view, greyed by a dependent section
    Button,               // acts through its action only
    Checkbox,             // on is checked; written as the binding's value kind
    RadioMatrix,          // the checked cell's tag (= its row), an integer
    MenuByTitle,          // the calendar menu: the item's title
    MenuByLocalizedTitle, // the item titled by the localized text of the value
    MenuByIndex,          // the selected index, an integer
    MenuByTag,            // the selected item's tag, an integer
    NumberField,          // decimal text, clamped to 0..50000, with its stepper
    Stepper,              // the integer of its paired number field
    ColourWell,           // a swatch button opening a colour dialog; archived colour
    TextField,            // the whole text, written at every edit
    AccountField,         // edits only tell the host (the validation reads it)
    PasswordField,        // the password in memory, taken over when editing ends
    DisplayText,          // shown, never edited
    TextView,             // the whole text, written at every change
    ImageView,            // shows the image read from the stored path
};

// The kind of number a handler writes (the record keeps the kind).
enum class ValueKind { None, Boolean, Integer, Text, Colour };

// A rule of its own that runs with a control: in its handler (at the place
// the handler's order gives it) or in the synchronisation, right after the
// control was shown.
enum class ControlRule {
    None,
    KeychainDeletedWhenOff, // handler: after the broadcast
    WeekStartFromLanguage,  // handler: between write and broadcast
    NewWindowAndExpert,     // sync: the new-window box enabled by showURL, then the expert button
    EnablesNewWindow,       // handler: the new-window box and the expert button, before the broadcast
    ExpertButton,           // handler: the expert button, before the broadcast
    EnablesHiddenTitle,     // handler and sync: the hidden-title field enabled unless row 0
    Authorizers,            // handler: before the broadcast; sync: with the editor as sender
    RSSSection,             // handler: after the broadcast; sync: after the section was shown
    WebcalSection,          // likewise
};

// What a button does.
enum class ButtonAction {
    None,
    ValidateAccount,
    LostPassword,
    CopyURL,
    Help, // the stylesheet help for tag 50, else the general help
    HomePage,
    ClearImage,
    ChooseImage,
    ExpertURL,
    ExpertOK,
    ExpertCancel,
};

// One outlet of the settings view: its object name and class in the view
// definition, the setting it shows, and how.
struct Binding
{
    const char* outlet;
    const char* className;
    ControlKind kind;
    const QString* key = nullptr; // the record key; null for none
    ValueKind writes = ValueKind::None;
    const char* paired = nullptr;               // a number field's stepper, a stepper's field
    ControlRule onChange = ControlRule::None;   // run by the control's handler
    ControlRule afterShown = ControlRule::None; // run by the synchronisation after showing it
    ButtonAction action = ButtonAction::None;
};

// Every outlet, the bound controls in the order in which the synchronisation
// shows them.
const std::vector<Binding>& bindingTable();

} // namespace tw
