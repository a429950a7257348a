"""Property-based fuzz of the compiled modules' calling surface.

``chaos`` holds the hostile collaborators and the mischief they make,
``targets`` the table of modules and the receivers of their methods,
``run`` the driver (one interpreter, one process) and ``supervise`` the
parent that runs the driver in a subprocess so that a crash is reported
with its seed and input.
"""
