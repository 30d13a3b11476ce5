# Turns the plain GLSL texts of src/render/shaders/ into the scrambled shader store (filled in with the render code).
