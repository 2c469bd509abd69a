// Screen forms in the say/get/read manner: fields registered under pictures, a read that edits
// them in turn and returns the key that ended it, the field line editor, positioned text and boxes.
#pragma once

#include <cstdint>

constexpr int FORM_MAX_FIELDS = 169;

struct form_field {
    std::int16_t row = 0;
    std::int16_t col = 0;
    char* buffer = nullptr;         // the caller's, not copied
    const char* picture = nullptr;  // the caller's, not copied; may be null
    std::int16_t edit_colour = 0;
    std::int16_t show_colour = 0;
};

struct form {
    std::int16_t current = 0;
    std::int16_t count = 0;
    std::int16_t window = 0;
    form_field fields[FORM_MAX_FIELDS + 1];  // numbered from 1
};

// ---- Field registry -------------------------------------------------------------------------
// 0 when the field is registered and shown; -1, with nothing registered or shown, when the form is
// full or when the run ends for want of memory for a default picture (a terminal error).
int get(int row, int col, char* buffer, const char* picture);
int say_get(int row, int col, const char* label, char* buffer, const char* picture);
void getsay(int window, int row, int col, char* buffer, const char* picture, int attr);

// ---- Form read loop -------------------------------------------------------------------------
// What form_read returns when it finds no field to edit (an empty form, or a start field beyond
// the last): it reads no key then, and the value is none of the ending keys.
constexpr int FORM_READ_NOTHING = 0;

// The key that ended the reading; KEY_RUN_ENDS (screen.h) once the run ends, which the caller
// hands up in turn.
int form_read();
// Empties the form, as a read ended by any key but Esc, Tab and Shift+Tab does; for a caller that
// is done with fields such a read kept.
void form_clear();
int field_edit(int row, int col, char* buffer, const char* picture, int edit_colour, int show_colour);

// ---- Field line editor ----------------------------------------------------------------------
// The key that ended the editing, KEY_RUN_ENDS among them.
int line_edit(int row, int col, char* buffer, const char* picture, int attr);
// A field with no editable position (literals only, or an empty buffer) gets edit_first and
// edit_cursor 0 and edit_last -1; line_edit then refuses every character, Del and Backspace.
void picture_bounds(const char* buffer, const char* picture);
bool picture_accepts(int typed, int picture_char);
int is_picture_char(int c);

// ---- Positioned text and boxes --------------------------------------------------------------
void say(int row, int col, const char* text);
void say_attr(int row, int col, const char* text, int attr);
int draw_box(int top, int left, int bottom, int right, int style, int attr);

// ---- The layer's one state ------------------------------------------------------------------
struct forms_state {
    form the_form;
    int form_start_field = 1;

    // line editor
    std::int16_t edit_first = 0;
    std::int16_t edit_last = 0;
    std::int16_t edit_cursor = 0;
    int last_open = 1;
    int insert_mode = 0;
};

extern forms_state g_forms;

void forms_state_reset();
