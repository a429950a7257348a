"""Plain-Python reference of the compiled modules, used only by the benchmarks."""
