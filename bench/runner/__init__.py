"""The benchmark runner: programs, measurements, rounds and the report."""
