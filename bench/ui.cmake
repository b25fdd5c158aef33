if(VLTRA_GUI)
  vltra_add_bench(bench_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_listfolder.cpp LIBS vltra_ui)
endif()
