import os
import sys

# Helpers shared by the tests (not the product, which is imported installed).
sys.path.insert(0, os.path.dirname(__file__))
