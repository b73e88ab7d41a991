# Given to a test's consumer configure as CMAKE_PROJECT_INCLUDE, so that it
# runs after the consumer's project(): from then on find_package looks only
# where the test points it (CMAKE_PREFIX_PATH), never in the system's
# prefixes, the prefixes of the folders on PATH or a package registry, where
# an earlier install on the machine may have left a Brenlow. Not on the
# command line, where they would also hide the compilers and the generator's
# tools, found through PATH.
set(CMAKE_FIND_USE_CMAKE_SYSTEM_PATH OFF)
set(CMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH OFF)
set(CMAKE_FIND_USE_PACKAGE_REGISTRY OFF)
set(CMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY OFF)
