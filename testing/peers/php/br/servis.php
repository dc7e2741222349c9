<?php
// The stand-in's poll address with its reply in the content coding br.
$output_coding = 'br';
require __DIR__ . '/../servis.php';
