import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The native build embeds dist/ under fixed names, so the bundle is one
// script and one style sheet with pinned file names.
const SCRIPT = 'assets/index-CWRFb8jn.js';
const STYLE = 'assets/index-CZvCnW4f.css';

export default defineConfig({
  base: '/',
  plugins: [vue()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: SCRIPT,
        chunkFileNames: SCRIPT,
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? asset.name ?? '';
          if (name.endsWith('.css')) return STYLE;
          return 'assets/[name][extname]';
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
    // The first mount of a file compiles its components; on a busy machine
    // that alone can pass the default 5 s.
    testTimeout: 20000,
    // The components' own style sheets go into the page, so a test can read
    // how an element is drawn (getComputedStyle) where that is the point.
    css: { include: [/\.vue\?vue&type=style/] },
  },
});
