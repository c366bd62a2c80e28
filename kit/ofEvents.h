#pragma once
// Event types handed to the application's callbacks: key codes, mouse
// buttons, dropped files and messages.

#include <string>
#include <vector>

// Plain keys arrive as their character code (space is 32, Escape 27). Keys
// without a character (arrows, function keys...) arrive as one of the codes
// below, all at or above OF_KEY_MODIFIER so that they never collide with a
// character.
constexpr int OF_KEY_MODIFIER = 0x0100;

constexpr int OF_KEY_BACKSPACE = 8;
constexpr int OF_KEY_TAB = 9;
constexpr int OF_KEY_RETURN = 13;
constexpr int OF_KEY_ESC = 27;
constexpr int OF_KEY_DEL = 127;

constexpr int OF_KEY_F1 = 1 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F2 = 2 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F3 = 3 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F4 = 4 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F5 = 5 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F6 = 6 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F7 = 7 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F8 = 8 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F9 = 9 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F10 = 10 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F11 = 11 | OF_KEY_MODIFIER;
constexpr int OF_KEY_F12 = 12 | OF_KEY_MODIFIER;

constexpr int OF_KEY_LEFT = 100 | OF_KEY_MODIFIER;
constexpr int OF_KEY_UP = 101 | OF_KEY_MODIFIER;
constexpr int OF_KEY_RIGHT = 102 | OF_KEY_MODIFIER;
constexpr int OF_KEY_DOWN = 103 | OF_KEY_MODIFIER;
constexpr int OF_KEY_PAGE_UP = 104 | OF_KEY_MODIFIER;
constexpr int OF_KEY_PAGE_DOWN = 105 | OF_KEY_MODIFIER;
constexpr int OF_KEY_HOME = 106 | OF_KEY_MODIFIER;
constexpr int OF_KEY_END = 107 | OF_KEY_MODIFIER;
constexpr int OF_KEY_INSERT = 108 | OF_KEY_MODIFIER;

// Mouse buttons as the mouse callbacks report them.
constexpr int OF_MOUSE_BUTTON_LEFT = 0;
constexpr int OF_MOUSE_BUTTON_MIDDLE = 1;
constexpr int OF_MOUSE_BUTTON_RIGHT = 2;

// windowEntry states.
constexpr int OF_WINDOW_LEFT = 0;
constexpr int OF_WINDOW_ENTERED = 1;

// A position in window pixels.
struct ofPoint {
    float x = 0;
    float y = 0;
    float z = 0;
    ofPoint() = default;
    ofPoint(float px, float py, float pz = 0) : x(px), y(py), z(pz) {}
};

// Files dropped onto the window, and where they were dropped.
class ofDragInfo {
public:
    std::vector<std::string> files;
    ofPoint position;
};

// A message sent to the application.
class ofMessage {
public:
    ofMessage() = default;
    ofMessage(std::string msg) : message(std::move(msg)) {}
    std::string message;
};
