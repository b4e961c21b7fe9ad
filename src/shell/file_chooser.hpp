#pragma once
// The chooser a page's file input opens.
//
// WebKitGTK hands a file input's choice to the page, and for an input with
// the webkitdirectory attribute it expands a chosen folder into the files
// below it (each with its webkitRelativePath). But its own chooser always
// picks files: it never lets the user choose a folder, and the request it
// gives the program does not say whether the input wants one. So the shell
// answers every file input itself: a script in a world of its own (the
// page's scripts cannot see or change it) notes whether the file input just
// clicked asks for a folder; the chooser asks that world, then opens a
// folder chooser or a file chooser (one or several files, the input's
// accepted types as its filter), and hands the choice to the page.
//
// An input is noted when its click reaches the document, so a folder input
// must be in the document when it is clicked (a detached one opens the file
// chooser).
#include <webkit2/webkit2.h>

namespace vd::shell {

// Adds the noting script to the view's content manager (before the view
// loads its page) and answers the view's file choosers.
void install_file_chooser(WebKitWebView* view, WebKitUserContentManager* content);

}  // namespace vd::shell
