# The embedded front-end files: tools/asset_packer packs the front-end
# directory (build/) and the outside files that the front end's fetch script
# puts into frontend-vendor/ of the build tree into a generated source of
# constant tables, compiled into quillmoor_context. The packer refuses any
# set of files other than that of embedded_assets.txt.
set(quillmoor_frontend_dir ${CMAKE_SOURCE_DIR}/build)
set(quillmoor_frontend_vendor_dir ${CMAKE_BINARY_DIR}/frontend-vendor)
set(quillmoor_fetch_vendor_script ${CMAKE_SOURCE_DIR}/tools/frontend/fetch_vendor.mjs)
set(quillmoor_vendor_lock ${CMAKE_SOURCE_DIR}/tools/frontend/vendor.lock.json)
set(quillmoor_asset_tables ${CMAKE_CURRENT_BINARY_DIR}/embedded_asset_tables.cpp)
set(quillmoor_asset_list ${CMAKE_CURRENT_SOURCE_DIR}/embedded_assets.txt)

# Re-globbed at every build, so that an added or removed file repacks.
file(GLOB_RECURSE quillmoor_frontend_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${quillmoor_frontend_dir}/*)

set(quillmoor_asset_input_dirs ${quillmoor_frontend_dir})
set(quillmoor_asset_input_depends ${quillmoor_frontend_files})
if(EXISTS ${quillmoor_fetch_vendor_script})
  find_program(QUILLMOOR_NODE node REQUIRED)
  # `node fetch_vendor.mjs <output directory>`: leaves files that already
  # have their locked content alone, so a rerun costs nothing. The fetched
  # files are byproducts of the stamp, so that one lost from the build tree
  # makes the build fetch it again; their names come from the lock, read
  # again whenever it changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quillmoor_vendor_lock})
  file(READ ${quillmoor_vendor_lock} quillmoor_vendor_lock_text)
  string(JSON quillmoor_vendor_count LENGTH "${quillmoor_vendor_lock_text}" packages)
  set(quillmoor_vendor_files "")
  if(quillmoor_vendor_count GREATER 0)
    math(EXPR quillmoor_vendor_last "${quillmoor_vendor_count} - 1")
    foreach(index RANGE ${quillmoor_vendor_last})
      string(JSON asset GET "${quillmoor_vendor_lock_text}" packages ${index} asset)
      list(APPEND quillmoor_vendor_files ${quillmoor_frontend_vendor_dir}${asset})
    endforeach()
  endif()
  set(quillmoor_vendor_stamp ${CMAKE_CURRENT_BINARY_DIR}/frontend-vendor.stamp)
  add_custom_command(
    OUTPUT ${quillmoor_vendor_stamp}
    BYPRODUCTS ${quillmoor_vendor_files}
    COMMAND ${QUILLMOOR_NODE} ${quillmoor_fetch_vendor_script} ${quillmoor_frontend_vendor_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${quillmoor_vendor_stamp}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${quillmoor_fetch_vendor_script} ${quillmoor_vendor_lock}
    COMMENT "Fetching the front end's outside files"
    VERBATIM)
  list(APPEND quillmoor_asset_input_dirs ${quillmoor_frontend_vendor_dir})
  list(APPEND quillmoor_asset_input_depends ${quillmoor_vendor_stamp})
endif()

add_custom_command(
  OUTPUT ${quillmoor_asset_tables}
  COMMAND asset_packer --output ${quillmoor_asset_tables} --symbol quillmoor::kEmbeddedAssetTables
          --expect-paths ${quillmoor_asset_list} ${quillmoor_asset_input_dirs}
  DEPENDS asset_packer ${quillmoor_asset_input_depends} ${quillmoor_asset_list}
  COMMENT "Packing the front-end files"
  VERBATIM)
target_sources(quillmoor_context PRIVATE ${quillmoor_asset_tables})

# Where the packed files came from, for the tests that compare the store
# with them.
set_property(TARGET quillmoor_context PROPERTY QUILLMOOR_ASSET_INPUT_DIRS ${quillmoor_asset_input_dirs})
set_property(TARGET quillmoor_context PROPERTY QUILLMOOR_ASSET_LIST ${quillmoor_asset_list})
