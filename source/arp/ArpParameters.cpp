#include "ArpParameters.h"

void addArpParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "arpRate", 0 }, "ARP Rate",
                                                              juce::StringArray { "1/4", "1/8", "1/16", "1/32", "1/8 Triplet", "1/16 Triplet" }, 2));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "arpMode", 0 }, "ARP Direction",
                                                              juce::StringArray { "Played", "Up", "Down", "Up / Down" }, 0));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "arpOctaves", 0 }, "ARP Octaves", 1, 3, 1));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "arpLength", 0 }, "ARP Length", 1, 16, 16));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "arpGate", 0 }, "ARP Gate",
                                                             juce::NormalisableRange<float> (5.0f, 95.0f), 80.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "arpSwing", 0 }, "ARP Swing",
                                                             juce::NormalisableRange<float> (0.0f, 60.0f), 0.0f));

    for (int n = 0; n < 16; ++n)
    {
        const auto id = "arpStep" + juce::String (n);
        const auto name = "ARP Step " + juce::String (n + 1);

        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id + "On", 0 }, name + " Active", true));
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id + "Pitch", 0 }, name + " Pitch", -24, 24, 0));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id + "Velocity", 0 }, name + " Velocity",
                                                                 juce::NormalisableRange<float> (0.0f, 100.0f), 100.0f));
    }
}

const std::map<juce::String, float>& arpDefaults()
{
    static const std::map<juce::String, float> defaults = []
    {
        std::map<juce::String, float> d {
            { "arpRate", 2.0f }, { "arpMode", 0.0f }, { "arpOctaves", 1.0f },
            { "arpLength", 16.0f }, { "arpGate", 80.0f }, { "arpSwing", 0.0f }
        };

        for (int n = 0; n < 16; ++n)
        {
            const auto id = "arpStep" + juce::String (n);
            d[id + "On"] = 1.0f;
            d[id + "Pitch"] = 0.0f;
            d[id + "Velocity"] = 100.0f;
        }

        return d;
    }();

    return defaults;
}
