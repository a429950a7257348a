"""Shared schema, address and enumeration types."""
