// Only here so the tests' shared precompiled header has a target that builds it.
