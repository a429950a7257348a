"""Schema migration engine."""
