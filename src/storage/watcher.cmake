# The storage watcher: a library of its own, beside the file store's, so each builds apart.
tovik_module(storage_watcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher.cpp ${CMAKE_CURRENT_LIST_DIR}/inotify_watch.cpp
  LIBS tovik_base)

tovik_test(storage_watcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/watcher_test.cpp ${CMAKE_CURRENT_LIST_DIR}/inotify_watch_test.cpp
  LIBS tovik_storage_watcher tovik_base_testing)
