# The layers of the code, enforced by the compiler.
#
# Each folder of src/ (and sim/) is a layer: a library that may include its own folder
# and the layers it declares, directly or through them, and nothing else. Includes keep
# their usual form ("link/frames.h", or "frames.h" in the same folder).
#
# How: no target gets src/ as its include root. Each one gets a folder of its own in
# the build tree, ${CMAKE_BINARY_DIR}/layers/<target>/, holding symbolic links named
# after the layers it may see (link -> src/link, session -> src/session, ...) and nothing
# else. An include of any other layer finds no file there and does not compile. The
# root is PRIVATE: a consumer sees a layer only through its own declaration. The links
# are made afresh at every configure, so a dependency taken out of a declaration stops
# resolving at once. A layer may only depend on layers declared before it, so the graph
# has no cycle. An include path that climbs out of the folder ("../") is refused when
# the build is configured.
#
#   molvex_layer(<target> [FOLDER <dir>] [DEPENDS <layer>...])
#       Declares the library <target> (already added) as a layer whose sources live in
#       <dir> (default: the current source folder) and which uses the layers named.
#       Links them PUBLIC, so that static libraries link in order.
#
#   molvex_uses(<target> [<layer>...] [FOLDERS <dir>...])
#       A program, test, bench or helper library that is no layer: gives it the layers
#       it uses (and everything they depend on) as its include root and links them
#       PRIVATE. FOLDERS adds folders whose sources the target compiles itself, without
#       their library.

define_property(GLOBAL PROPERTY MOLVEX_LAYERS
    BRIEF_DOCS "Declared layers, in order"
    FULL_DOCS "The layers declared with molvex_layer(), in the order of their declaration.")

# The folder that a target's includes resolve in, holding a link to each folder given.
function(_molvex_include_root target folders)
    set(root "${CMAKE_BINARY_DIR}/layers/${target}")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}")
    foreach(folder IN LISTS folders)
        get_filename_component(name "${folder}" NAME)
        file(CREATE_LINK "${folder}" "${root}/${name}" SYMBOLIC)
    endforeach()
    target_include_directories(${target} PRIVATE "${root}")
endfunction()

# The folders of the layers given and of everything they depend on, in *out.
function(_molvex_closure out)
    set(folders)
    foreach(layer IN LISTS ARGN)
        get_property(declared GLOBAL PROPERTY MOLVEX_LAYERS)
        if(NOT layer IN_LIST declared)
            message(FATAL_ERROR "${layer} is no layer declared so far (molvex_layer); a layer may only "
                "use layers declared before it")
        endif()
        get_property(closure GLOBAL PROPERTY MOLVEX_LAYER_CLOSURE_${layer})
        list(APPEND folders ${closure})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set(${out} "${folders}" PARENT_SCOPE)
endfunction()

function(molvex_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "DEPENDS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "molvex_layer(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_FOLDER)
        set(arg_FOLDER "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    get_filename_component(name "${arg_FOLDER}" NAME)
    if(NOT name STREQUAL target)
        message(FATAL_ERROR "molvex_layer(${target}): the layer's folder must be named ${target}, not ${name}")
    endif()
    get_property(declared GLOBAL PROPERTY MOLVEX_LAYERS)
    if(target IN_LIST declared)
        message(FATAL_ERROR "molvex_layer(${target}): declared twice")
    endif()
    # A quoted include is looked up beside the including file first; a path that climbs
    # out of the folder ("../ports/serialport.h") or starts at / would get past the root.
    file(GLOB files "${arg_FOLDER}/*.h" "${arg_FOLDER}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" escapes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\.|/)")
        if(escapes)
            message(FATAL_ERROR "${file}: an include that leaves the layer's folder by its path: ${escapes}")
        endif()
    endforeach()
    _molvex_closure(below ${arg_DEPENDS})
    set(closure "${arg_FOLDER}" ${below})
    set_property(GLOBAL PROPERTY MOLVEX_LAYER_CLOSURE_${target} "${closure}")
    set_property(GLOBAL APPEND PROPERTY MOLVEX_LAYERS ${target})
    _molvex_include_root(${target} "${closure}")
    if(arg_DEPENDS)
        target_link_libraries(${target} PUBLIC ${arg_DEPENDS})
    endif()
endfunction()

function(molvex_uses target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS")
    _molvex_closure(folders ${arg_UNPARSED_ARGUMENTS})
    list(APPEND folders ${arg_FOLDERS})
    _molvex_include_root(${target} "${folders}")
    if(arg_UNPARSED_ARGUMENTS)
        target_link_libraries(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS})
    endif()
endfunction()

# Called once all targets exist: fails when any target of the project has src/ itself
# (or one of its folders' parent) among its include folders, which would let it past
# its root.
function(molvex_check_layers)
    set(folders "${CMAKE_SOURCE_DIR}")
    set(targets)
    while(folders)
        list(POP_FRONT folders folder)
        get_property(more DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
        get_property(own DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
        list(APPEND folders ${more})
        list(APPEND targets ${own})
    endwhile()
    get_filename_component(src "${CMAKE_SOURCE_DIR}/src" ABSOLUTE)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY")
            continue()
        endif()
        set(includes)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(own ${target} INCLUDE_DIRECTORIES)
            list(APPEND includes ${own})
        endif()
        get_target_property(exported ${target} INTERFACE_INCLUDE_DIRECTORIES)
        list(APPEND includes ${exported})
        foreach(include IN LISTS includes)
            if(include MATCHES "^\\$<|-NOTFOUND$")
                continue()
            endif()
            get_filename_component(include "${include}" ABSOLUTE)
            if(include STREQUAL src)
                message(FATAL_ERROR "${target} has ${src} among its include folders: declare its layers "
                    "with molvex_layer() or molvex_uses() instead")
            endif()
        endforeach()
    endforeach()
endfunction()
