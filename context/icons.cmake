# The default window icon's pixels, decoded from icons/128x128.png at build
# time into constant data of quillmoor_context.
set(quillmoor_icon_data ${CMAKE_CURRENT_BINARY_DIR}/default_window_icon_data.cpp)
add_custom_command(
  OUTPUT ${quillmoor_icon_data}
  COMMAND trellis_embed rgba icons/128x128.png ${quillmoor_icon_data} context/default_window_icon.h quillmoor
          kDefaultWindowIconPixels
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS trellis_embed ${CMAKE_SOURCE_DIR}/icons/128x128.png ${CMAKE_SOURCE_DIR}/context/default_window_icon.h
  COMMENT "Embedding the default window icon"
  VERBATIM)
target_sources(quillmoor_context PRIVATE ${quillmoor_icon_data})
