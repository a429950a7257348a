"""Ordering books."""
