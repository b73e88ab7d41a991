# brenlow-cli's sources, by their names in tools/cli: the readers (a library
# of their own, which the Mach-O reader's test links too, and the fuzzers
# build with their instrumentation), and the program's. A macOS build, whose
# compilers make Mach-O files, builds the program for this machine from the
# same lists.
set(reader_sources bytes.c summary.c pe_file.c elf_file.c macho_file.c sha256.c)
set(program_sources brenlow_cli.c folder_check.c bundle_check.c plist.c check_output.c system_files.c)
