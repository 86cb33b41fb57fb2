// page.css as the site serves it: csso's minified form, its comments and
// spaces gone and nothing restructured (the rules stay in their order).
//   node minify_css.mjs IN OUT
import fs from 'node:fs';

import { minify } from 'csso';

const [input, output] = process.argv.slice(2);
fs.writeFileSync(output, minify(fs.readFileSync(input, 'utf8'), { restructure: false }).css);
