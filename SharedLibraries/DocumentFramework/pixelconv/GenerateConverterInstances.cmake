# Writes the pixel family's classes from instances.tsv: one translation unit per subsystem with the
# explicit instantiations and a make function per class, and the factory's dispatch table.
#
# From CMake: include() this file, then hf_generate_converter_instances(<table> <output dir>
# <list variable>); the variable receives the generated sources. As a script, for the test that checks
# the build's files against a fresh generation:
#   cmake -DTABLE=<table> -DOUTPUT_DIR=<dir> -P GenerateConverterInstances.cmake
#
# Rows with the no-check gamut policy never evaluate their working-space policy, so the classes that
# differ only in it run one traversal, instantiated over the canonical working-space policy below;
# each row stays a class of its own.

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()

set(HF_CONVERTER_SUBSYSTEMS 8 16 17 18 19)
set(HF_CANONICAL_WORK HfWide65RGBtosRGB_fixed)
set(_hf_generator_dir "${CMAKE_CURRENT_LIST_DIR}")

function(_hf_write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()

function(_hf_fail table line_number message)
    message(FATAL_ERROR "${table}:${line_number}: ${message}")
endfunction()

function(hf_generate_converter_instances table output_dir sources_var)
    file(STRINGS "${table}" lines ENCODING UTF-8)
    file(READ "${_hf_generator_dir}/HfConverterInstances.h.in" header_template)
    file(READ "${_hf_generator_dir}/HfConverterInstances.cpp.in" unit_template)
    file(READ "${_hf_generator_dir}/HfConverterDispatch.cpp.in" dispatch_template)

    foreach(subsystem IN LISTS HF_CONVERTER_SUBSYSTEMS)
        set(body_${subsystem} "")
        set(count_${subsystem} 0)
    endforeach()
    set(header "")
    set(declarations "")
    set(rows "")
    set(keys "")
    set(groups "")
    set(line_number 0)

    foreach(line IN LISTS lines)
        math(EXPR line_number "${line_number} + 1")
        if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
            continue()
        endif()
        string(REPLACE "\t" ";" fields "${line}")
        list(LENGTH fields field_count)
        if(NOT field_count EQUAL 9)
            _hf_fail("${table}" ${line_number} "${field_count} columns, 9 expected")
        endif()
        list(GET fields 0 subsystem)
        list(GET fields 1 dst)
        list(GET fields 2 pixel)
        list(GET fields 3 work)
        list(GET fields 4 out)
        list(GET fields 5 hist)
        list(GET fields 6 tone)
        list(GET fields 7 oob)
        list(GET fields 8 internal_output)
        if(NOT subsystem IN_LIST HF_CONVERTER_SUBSYSTEMS)
            _hf_fail("${table}" ${line_number} "subsystem ${subsystem} is none of ${HF_CONVERTER_SUBSYSTEMS}")
        endif()
        math(EXPR index "${count_${subsystem}} + 1")
        set(count_${subsystem} ${index})

        set(policies "${out}<${pixel}>, ${hist}, ${tone}, ${oob}<${pixel}>, ${internal_output}")
        set(conv "HfPixelConverter<${work}, ${policies}>")
        if(dst STREQUAL "-")
            # A pixel converter used on its own, without a tile converter.
            string(APPEND header "extern template class ${conv};\n")
            string(APPEND body_${subsystem} "template class ${conv};\n\n")
            continue()
        endif()
        if(NOT internal_output STREQUAL "HfInternalOutputNoValue")
            _hf_fail("${table}" ${line_number} "a tile converter's read-out policy must be HfInternalOutputNoValue")
        endif()

        set(key "${dst}/${work}/${out}/${hist}/${tone}/${oob}")
        if(key IN_LIST keys)
            _hf_fail("${table}" ${line_number} "a second row for ${key}")
        endif()
        list(APPEND keys "${key}")

        set(class "HfConverterPixmap<HfPixmapOstrel, ${dst}, ${conv}>")
        if(oob STREQUAL "HfPixelOobCheckerNoCheck")
            # The traversal of the group is instantiated once, in the unit of its first row.
            set(canonical "HfPixelConverter<${HF_CANONICAL_WORK}, ${policies}>")
            set(traversal "HfRotateImage<HfPixmapOstrel, ${dst}, ${canonical}>")
            string(MD5 group "${traversal}")
            if(NOT group IN_LIST groups)
                list(APPEND groups ${group})
                string(APPEND header "extern template class ${traversal};\n")
                string(APPEND body_${subsystem} "template class ${traversal};\n\n")
            endif()
        endif()
        if(oob STREQUAL "HfPixelOobCheckerNoCheck" AND NOT work STREQUAL HF_CANONICAL_WORK)
            # Only the constructor, Initialize and this Convert are instantiated: the class's own
            # traversal is never made.
            set(convert "long ${class}::Convert(XpSharedPtr<HfDocument> document, XpSharedPtr<HfTile> source, XpSharedPtr<HfTile> destination)")
            string(APPEND header "template <>\n${convert};\n")
            string(APPEND body_${subsystem}
                "template <>\n${convert}\n"
                "{\n"
                "    return HfConvertThroughCanonical<HfPixmapOstrel, ${dst}, ${canonical}>(\n"
                "        m_imageType, m_rotateDirection, m_oobFlags, std::move(document), std::move(source), std::move(destination));\n"
                "}\n")
        else()
            string(APPEND header "extern template class ${class};\n")
            string(APPEND body_${subsystem} "template class ${class};\n")
        endif()

        set(make "hfMakeConverter${subsystem}_${index}")
        string(APPEND body_${subsystem}
            "HfConverter* ${make}(hfRotateDirection direction, unsigned long oobFlags)\n"
            "{\n"
            "    return new ${class}(direction, oobFlags);\n"
            "}\n\n")
        string(APPEND declarations "HfConverter* ${make}(hfRotateDirection, unsigned long);\n")
        string(APPEND rows
            "    {${subsystem}, {hfConverterDestination::${dst}, hfWorkPolicy::${work}, hfOutPolicy::${out}, "
            "hfHistPolicy::${hist}, hfTonePolicy::${tone}, hfOobPolicy::${oob}}, &${make}},\n")
    endforeach()

    file(MAKE_DIRECTORY "${output_dir}")
    set(sources "")
    set(HF_DECLARATIONS "${header}")
    string(CONFIGURE "${header_template}" content @ONLY)
    _hf_write_if_changed("${output_dir}/HfConverterInstances.h" "${content}")

    foreach(subsystem IN LISTS HF_CONVERTER_SUBSYSTEMS)
        set(HF_SUBSYSTEM ${subsystem})
        set(HF_CLASS_COUNT ${count_${subsystem}})
        set(HF_INSTANCES "${body_${subsystem}}")
        string(CONFIGURE "${unit_template}" content @ONLY)
        set(path "${output_dir}/HfConverterInstances${subsystem}.cpp")
        _hf_write_if_changed("${path}" "${content}")
        list(APPEND sources "${path}")
    endforeach()

    set(HF_DECLARATIONS "${declarations}")
    set(HF_ROWS "${rows}")
    string(CONFIGURE "${dispatch_template}" content @ONLY)
    set(path "${output_dir}/HfConverterDispatch.cpp")
    _hf_write_if_changed("${path}" "${content}")
    list(APPEND sources "${path}")

    set(${sources_var} "${sources}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED TABLE OR NOT DEFINED OUTPUT_DIR)
        message(FATAL_ERROR "usage: cmake -DTABLE=<instances.tsv> -DOUTPUT_DIR=<dir> -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    hf_generate_converter_instances("${TABLE}" "${OUTPUT_DIR}" generated)
endif()
