# The embedded front-end files: tools/asset_packer packs the front-end
# directory (build/) and the outside files that the front end's fetch script
# puts into frontend-vendor/ of the build tree into a generated source of
# constant tables, compiled into quillmoor_context.
set(quillmoor_frontend_dir ${CMAKE_SOURCE_DIR}/build)
set(quillmoor_frontend_vendor_dir ${CMAKE_BINARY_DIR}/frontend-vendor)
set(quillmoor_fetch_vendor_script ${CMAKE_SOURCE_DIR}/tools/frontend/fetch_vendor.mjs)
set(quillmoor_vendor_lock ${CMAKE_SOURCE_DIR}/tools/frontend/vendor.lock.json)
set(quillmoor_asset_tables ${CMAKE_CURRENT_BINARY_DIR}/embedded_asset_tables.cpp)

# Re-globbed at every build, so that an added or removed file repacks.
file(GLOB_RECURSE quillmoor_frontend_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${quillmoor_frontend_dir}/*)

set(quillmoor_asset_input_dirs ${quillmoor_frontend_dir})
set(quillmoor_asset_input_depends ${quillmoor_frontend_files})
if(EXISTS ${quillmoor_fetch_vendor_script})
  find_program(QUILLMOOR_NODE node REQUIRED)
  # `node fetch_vendor.mjs <output directory>`: leaves files that already
  # have their locked content alone, so a rerun costs nothing.
  set(quillmoor_vendor_stamp ${CMAKE_CURRENT_BINARY_DIR}/frontend-vendor.stamp)
  add_custom_command(
    OUTPUT ${quillmoor_vendor_stamp}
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
          ${quillmoor_asset_input_dirs}
  DEPENDS asset_packer ${quillmoor_asset_input_depends}
  COMMENT "Packing the front-end files"
  VERBATIM)
target_sources(quillmoor_context PRIVATE ${quillmoor_asset_tables})

# Where the packed files came from, for the tests that compare the store
# with them.
set_property(TARGET quillmoor_context PROPERTY QUILLMOOR_ASSET_INPUT_DIRS ${quillmoor_asset_input_dirs})
