// Notification-area icon, window commands and links of the main window.
