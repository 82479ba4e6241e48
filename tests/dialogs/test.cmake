# Without a window manager (as on Xvfb) Wine waits two seconds for every
# window it lets the manager handle whenever one is hidden; windows Wine
# handles itself close at once. The setting holds only while these tests run.
set(ZELVANE_X11_KEY "HKCU\\Software\\Wine\\X11 Driver")
add_test(NAME dialogs_unmanaged_windows COMMAND ${WINE_PROGRAM} reg add ${ZELVANE_X11_KEY} /v Managed /d N /f)
add_test(NAME dialogs_managed_windows COMMAND ${WINE_PROGRAM} reg delete ${ZELVANE_X11_KEY} /v Managed /f)
set_tests_properties(dialogs_unmanaged_windows PROPERTIES FIXTURES_SETUP unmanaged_windows)
set_tests_properties(dialogs_managed_windows PROPERTIES FIXTURES_CLEANUP unmanaged_windows)
set_tests_properties(${area} PROPERTIES FIXTURES_REQUIRED unmanaged_windows)
