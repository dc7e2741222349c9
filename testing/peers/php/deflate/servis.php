<?php
// The stand-in's poll address with its reply in the content coding deflate.
$output_coding = 'deflate';
require __DIR__ . '/../servis.php';
