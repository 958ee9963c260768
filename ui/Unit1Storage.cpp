// Settings store and window placement of the main window.
