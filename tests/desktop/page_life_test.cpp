// What the shell lets the page's user do beyond the page: the context menu's
// entries and the keys that would reload the page and drop what it shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/desktop_internal.h"

namespace velmora::desktop {
namespace {

// Reads the menu's entries in order. The list belongs to the menu, so it is walked but not freed.
// A separator has no stock action and comes out as WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, so one
// left behind still shows up in a comparison.
std::vector<WebKitContextMenuAction> actions(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> out;
  for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
    out.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(i->data)));
  }
  return out;
}

// The menu WebKit offers on a page, with navigation, the inspector and spelling entries.
WebKitContextMenu* full_menu() {
  // The caller owns the returned menu and must unref it; the menu takes over each item's floating
  // reference as it is appended.
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                      WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_CUT,
                      WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
                      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS}) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
  }
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(
                                       WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS));
  return menu;
}

TEST(PageLife, ContextMenuKeepsOnlyCopyingAndEditing) {
  struct Case {
    const char* where;
    bool editable;
    // Compared element by element, so it must follow the order in which full_menu appends.
    std::vector<WebKitContextMenuAction> kept;
  };
  const Case cases[] = {
      {"a selection in the page", false, {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"an editable field",
       true,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_CUT,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
  };
  for (const Case& c : cases) {
    // The filter edits the menu in place, so each case starts from a fresh one with all 13
    // entries; the non-editable case must bring that down to Copy alone.
    WebKitContextMenu* menu = full_menu();
    keep_useful_entries(menu, c.editable);
    EXPECT_EQ(actions(menu), c.kept) << c.where;
    g_object_unref(menu);
  }
}

TEST(PageLife, ReloadKeysAreRefused) {
  struct Case {
    const char* what;
    guint keyval;
    // Held as a plain integer because or-ing two GDK masks in C++ yields an int, which does not
    // convert back to GdkModifierType without the cast below.
    guint state;
    bool refused;
  };
  // Shift changes the keyval itself, r to R, so both letters are tried with Control and without
  // it: only Control makes them a reload.
  const Case cases[] = {
      {"F5", GDK_KEY_F5, 0, true},
      {"Ctrl+F5", GDK_KEY_F5, GDK_CONTROL_MASK, true},
      {"Ctrl+R", GDK_KEY_r, GDK_CONTROL_MASK, true},
      {"Ctrl+Shift+R", GDK_KEY_R, GDK_CONTROL_MASK | GDK_SHIFT_MASK, true},
      {"the keyboard's reload key", GDK_KEY_Reload, 0, true},
      {"R typed in a field", GDK_KEY_R, GDK_SHIFT_MASK, false},
      {"r typed in a field", GDK_KEY_r, 0, false},
      {"Ctrl+A", GDK_KEY_a, GDK_CONTROL_MASK, false},
      {"F6", GDK_KEY_F6, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_reload_key(c.keyval, static_cast<GdkModifierType>(c.state)), c.refused) << c.what;
  }
}

}  // namespace
}  // namespace velmora::desktop
